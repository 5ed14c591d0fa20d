#!/usr/bin/env python3
"""Writes bench/RESULTS.md (to stdout) from the raw figures bench/measure.sh left."""
import json
import pathlib
import re
import sys

raw = pathlib.Path(sys.argv[1])
source = pathlib.Path(__file__).resolve().parent.parent

# The device buffer the sound layer asks for, as the code says it.
buffer_frames = int(re.search(r"kDeviceBufferFrames\s*=\s*(\d+)",
                              (source / "platform/audio_player.cpp").read_text()).group(1))


def key_values(path):
    values = {}
    for line in path.read_text().splitlines():
        if "=" in line and " " not in line.split("=", 1)[0]:
            key, value = line.split("=", 1)
            values[key] = value
    return values


machine = key_values(raw / "machine.txt")
session = key_values(raw / "session.txt")

startup = {}
runs = {}
for line in (raw / "startup.txt").read_text().splitlines():
    parts = line.split()
    if parts and parts[0] == "summary":
        startup[parts[1]] = {k: float(v) for k, v in (p.split("=") for p in parts[2:])}
    elif parts and parts[0] == "run":
        runs.setdefault(parts[1], []).append(float(parts[4]))

# The bare SDL client's tones, with how long after the unpause SDL first called back.
sdl_heard = [float(v) for v in session["bare_sdl_all"].split()]
sdl_callback = {}
for line in (raw / "clicks.txt.sdl-callbacks").read_text().splitlines():
    round_, ms = line.split()
    sdl_callback[int(round_)] = float(ms)
late_call = [h for r, h in enumerate(sdl_heard) if sdl_callback.get(r, 0) > 1.0]
prompt_call = [h for r, h in enumerate(sdl_heard) if sdl_callback.get(r, 0) <= 1.0]


def median(values):
    values = sorted(values)
    if not values:
        return float("nan")
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


hyperfine = {r["command"]: r for r in json.loads((raw / "hyperfine.json").read_text())["results"]}


def bench_figures(name):
    data = json.loads((raw / name).read_text())
    return {b["name"]: b for b in data["benchmarks"]}


tone_load = bench_figures("tone_load.json")
click_path = bench_figures("click_path.json")


def f(value, digits=1):
    return f"{float(value):.{digits}f}"


def verdict(ok):
    return "met" if ok else "**missed**"


tuner, floor, floor_sound = startup["tuner"], startup["floor"], startup["floor_sound"]
startup_ratio = tuner["painted_median_ms"] / floor["painted_median_ms"]
mapped_ratio = tuner["mapped_median_ms"] / floor["mapped_median_ms"]
hf_ratio = hyperfine["tuner"]["median"] / hyperfine["floor"]["median"]
hwm_ratio = tuner["hwm_median_kb"] / floor["hwm_median_kb"]

click_median = float(session["click_median_ms"])
click_p95 = float(session["click_p95_ms"])
first_click = float(session["first_click_ms"])
clicks = int(session["clicks"])
missed_clicks = int(session["clicks_missed"])

idle_before_ticks = int(session["idle_before_ticks"])
idle_after_ticks = int(session["idle_after_ticks"])
idle_before_switches = int(session["idle_before_switches"])
idle_after_switches = int(session["idle_after_switches"])
idle_ok = idle_before_ticks == 0 and idle_after_ticks == 0 and idle_before_switches == 0 and idle_after_switches == 0


def perf_summary(text):
    # perf stat -x, lines: value,unit,event,... ; "<not counted>" means the threads never ran.
    out = []
    for line in text.split(";"):
        fields = line.split(",")
        if len(fields) >= 3 and fields[2] in ("task-clock", "context-switches"):
            value = "0 (never scheduled)" if fields[0] == "<not counted>" else fields[0]
            out.append(f"{fields[2]} {value}")
    return ", ".join(out) if out else "perf not available"


def load(name):
    return tone_load[f"{name}_median"]


spaced = click_path["SelectStringSpaced/iterations:200/manual_time"]
back_to_back = click_path["SelectStringBackToBack"]
select_ok = float(spaced["p95_us"]) < 1000 and float(spaced["max_us"]) < 1000

startup_hwm = int(session["startup_hwm_kb"])
one_tone_hwm = int(session["one_tone_hwm_kb"])

print(f"""# Benchmark results

Written by `bench/run.sh` on {machine['date']}; every figure below was measured in that one run.
Do not edit by hand: the next run rewrites this file.

Machine: {machine['nproc']} cores, {machine['cpu']}, Linux {machine['kernel']};
Qt {machine['qt']}, SDL {machine['sdl']}, PulseAudio {machine['pulseaudio']}.
Load average before/after: {machine['load_before']} / {machine['load_after']} (the machine is shared, so
absolute times are noisy; the ratios, measured side by side, are the figures to read).
X: Xvfb; sound: a private PulseAudio whose only sink is a null sink (`scripts/with-test-services.sh`).

| Figure | Tuner | Peer | Ratio | Goal | |
| --- | ---: | ---: | ---: | --- | --- |
| Start-up to first paint, median of {int(tuner['runs'])} (ms) | {f(tuner['painted_median_ms'])} | floor window {f(floor['painted_median_ms'])} | {f(startup_ratio, 2)} | ≤ 1.10× | {verdict(startup_ratio <= 1.10)} |
| Start-up to first paint, median (ms): floor window linked to SDL2 and libsndfile | {f(floor_sound['painted_median_ms'])} | floor window {f(floor['painted_median_ms'])} | {f(floor_sound['painted_median_ms'] / floor['painted_median_ms'], 2)} | | |
| Start-up to first paint, median (ms): tuner against that floor | {f(tuner['painted_median_ms'])} | floor + sound libraries {f(floor_sound['painted_median_ms'])} | {f(tuner['painted_median_ms'] / floor_sound['painted_median_ms'], 2)} | | |
| Start-up to window mapped, median (ms) | {f(tuner['mapped_median_ms'])} | floor window {f(floor['mapped_median_ms'])} | {f(mapped_ratio, 2)} | | |
| Start-up to first paint, p95 (ms) | {f(tuner['painted_p95_ms'])} | floor window {f(floor['painted_p95_ms'])} | {f(tuner['painted_p95_ms'] / floor['painted_p95_ms'], 2)} | | |
| Spawn → paint → exit, hyperfine median of 20 (ms) | {f(hyperfine['tuner']['median'] * 1000)} | floor window {f(hyperfine['floor']['median'] * 1000)} | {f(hf_ratio, 2)} | cross-check | |
| Click to first audible sample, median of {clicks} (ms) | {f(click_median)} | bare SDL client {session['bare_sdl_median_ms']}; bare libpulse client {session['bare_second_median_ms']} | | ≤ 15 ms | {verdict(click_median <= 15 and missed_clicks == 0)} |
| Click to first audible sample, p95 (ms) | {f(click_p95)} | bare SDL client {session['bare_sdl_p95_ms']} | | | |
| Clicks heard more than 10 ms late | {session['click_over_10ms']} | bare SDL client {session['bare_sdl_over_10ms']} | | | |
| First click after start-up (ms) | {f(first_click)} | bare SDL client's first tone (subsystem start + open) {session['bare_sdl_first_ms']}; bare libpulse client's first (connect + open) {session['bare_first_median_ms']} | | ≤ 100 ms | {verdict(0 <= first_click <= 100)} |
| Idle 10 s before any click: CPU ticks / context switches | {idle_before_ticks} / {idle_before_switches} | | | 0 / none periodic | {verdict(idle_before_ticks == 0 and idle_before_switches == 0)} |
| Idle 10 s after the tones ended: CPU ticks / context switches | {idle_after_ticks} / {idle_after_switches} | | | 0 / none periodic | {verdict(idle_after_ticks == 0 and idle_after_switches == 0)} |
| Peak RSS (VmHWM) after start-up, median (MiB) | {f(tuner['hwm_median_kb'] / 1024)} | floor window {f(floor['hwm_median_kb'] / 1024)} | {f(hwm_ratio, 2)} | ≤ 1.10× | {verdict(hwm_ratio <= 1.10)} |
| Peak RSS after start-up (MiB): floor window linked to SDL2 and libsndfile | {f(floor_sound['hwm_median_kb'] / 1024)} | floor window {f(floor['hwm_median_kb'] / 1024)} | {f(floor_sound['hwm_median_kb'] / floor['hwm_median_kb'], 2)} | | |
| Peak RSS after one tone (MiB) | {f(one_tone_hwm / 1024)} | its own start-up {f(startup_hwm / 1024)} | {f(one_tone_hwm / startup_hwm, 2)} | | |
| `LoadTone`, 6 s 44.1 kHz 16-bit mono, median of 5 (µs) | {f(load('LoadTone/mono_6s')['real_time'], 0)} | read only {f(load('ReadOnly/mono_6s')['real_time'], 0)}, decode only {f(load('DecodeOnly/mono_6s')['real_time'], 0)} | | | |
| `LoadTone`, 6 s 44.1 kHz 16-bit stereo, median of 5 (µs) | {f(load('LoadTone/stereo_6s')['real_time'], 0)} | | | | |
| `guide::SelectString` with the real sound layer, clicks 25 ms apart (µs) | median {f(spaced['median_us'])}, p95 {f(spaced['p95_us'])}, max {f(spaced['max_us'])} | | | well under 1 ms | {verdict(select_ok)} |
| `guide::SelectString`, back to back against a busy worker (µs) | mean {f(back_to_back['real_time'], 2)} | | | | |

## How each figure is taken

**Start-up to first paint** (`bench/startup_probe.cpp`). Every program is measured the same way, from outside, with
no flag or variable in either: the probe watches the X root window for new top-level windows, puts a DAMAGE monitor
on each as it is created, and takes the clock at `posix_spawn`, at the MapNotify of the window with the program's
title ("mapped"), and at the first damage event on it after which the window's pixels hold a picture, at least eight
distinct colours ("painted"; a server background fill has one colour, the root weave two). Runs alternate floor,
floor + sound libraries, tuner, floor, … after one unrecorded warm-up each. The floor is `bench/floor_window.cpp`: a Qt
window of 780×577 with one captioned push button, built in the same tree with the same flags; the second floor is the
same program linked to SDL2 and libsndfile as the tuner is (it touches both without starting either), to show what
loading them and their two dozen dependencies costs before `main`. hyperfine times one whole probe run
(spawn, paint, SIGTERM, exit) of each as a cross-check.

**Click to first audible sample** (`bench/tuner_session.cpp`). The click is the same pair of XTEST button events that
`xdotool click` sends, sent in-process so that the time is read as soon as `XSync` returns, when the X server has
delivered both events to the tuner; the pointer was moved onto string 1's button once, beforehand, so no hover repaint
is in the figure. The sink's monitor is recorded through libpulse (`pa_simple`) with 1 ms fragments (44 frames), and
every read is timestamped as it returns. The first sample louder than 64 after the click is dated by the read that
delivered it. A monitor gets what the sink takes from the tuner's stream at the moment it takes it, so the figure is
the moment the sound server starts playing the tone; a real device adds its own output latency, the same for any
program. Error: the monitor delivered every {session['monitor_gap_median_ms']} ms in the median
({session['monitor_gap_p99_ms']} ms at the 99th percentile) during the clicks, and an arrival is dated to its delivery; parec was not used because its pipe and its own
buffering (10 ms in the tests) would add delay we cannot date. Each click waits for the 0.5 s tone, its trailing
silence and the device close, so every click, like the first, starts from a closed device. The bench tones start at
full level on their first sample, so onset is found to the sample.

A fresh null sink passes its first sound on late (first beep: {session['sink_first_beep_ms']} ms, second:
{session['sink_second_beep_ms']} ms), and so does a fresh recording of its monitor (first beep through the click
recorder: {session['recorder_first_beep_ms']} ms, second: {session['recorder_second_beep_ms']} ms). Both are
therefore made to carry a beep before any click is timed; otherwise the first click would be dated by that delay
and not by the tuner's.

Two peers, timed by the same recorder: `bench/bare_sdl_client.cpp` does what the sound worker does with SDL and nothing
else (start the audio subsystem on its first tone, open a 512-frame device, unpause, close after the tone), 31 tones in
one process, the first apart; `bench/bare_client.cpp` connects with libpulse and plays a tone on a stream with the
same buffer, twice, in 10 fresh processes: its first figure (from "about to connect") is what any program's first
sound costs here, its second (from "about to open the stream") what a later one costs.

Now and then a tone is heard one device buffer (11.6 ms) later than the rest, in the tuner and in the bare SDL client
alike, and how often varies from run to run for both. The bare SDL client shows why: SDL 2 opens every device paused
and its audio thread starts at once, feeding a paused device silence; when that thread gets a first buffer in before
the unpause lands, the tone queues behind it. Of its {len(sdl_heard)} tones, {len(late_call)} had SDL's first call
back more than 1 ms after the unpause (so a silent buffer went first) and were heard after a median of
{f(median(late_call))} ms; the other {len(prompt_call)} after {f(median(prompt_call))} ms. The race is inside
`SDL_OpenAudioDevice`, so no order of calls after it avoids it; a smaller device buffer would shrink the penalty.

Device buffer: {buffer_frames} frames ({buffer_frames / 44.1:.1f} ms at 44.1 kHz; `kDeviceBufferFrames` in
`platform/audio_player.cpp`), which SDL asks the sound server for as its target length. It bounds how
long the newest request waits behind audio already queued, and it is what a busy two-core machine still fills in time:
in this run {missed_clicks} of {clicks + 1} clicks went unheard.

**Idle cost.** Over 10 s with nothing to do, once 2 s after start-up and once 2 s after the last tone ended:
utime+stime ticks from `/proc/PID/stat`, and voluntary plus involuntary context switches summed over
`/proc/PID/task/*/status`. The same counters moved by {session['clicks_ticks']} ticks over the {clicks + 1} clicks in
between, so they are live. perf counted the same windows: before: {perf_summary(session['idle_before_perf'])};
after: {perf_summary(session['idle_after_perf'])}.
Threads after start-up: {session['startup_threads']}. Threads after the tones: {session['after_threads']}.
Whose they are: `QXcbEventQueue` and `QDBusConnection` are Qt's, `PulseHotplug` is SDL's PulseAudio backend
(started with the audio subsystem on the first tone, blocked until the server reports a device change), and the
second `fretloom-tuner` is the sound worker, blocked on its condition variable.
Threads that ran while idle (name:ticks/voluntary+involuntary): before: {session['idle_before_threads'] or 'none'};
after: {session['idle_after_threads'] or 'none'}.

**Memory.** VmHWM from `/proc/PID/status` 0.5 s after first paint (median over the start-up runs), and in the session
after the first tone had ended.

**Tone load** (`bench/tone_load_bench.cpp`, Google Benchmark, 5 repetitions). `platform::LoadTone` on a 6 s
44.1 kHz 16-bit tone, warm page cache, as the sound worker does before every tone; read and decode apart as well.
Debian's libbenchmark says it was built for debugging; that is the harness, the code timed is built Release.

**Click path** (`bench/click_path_bench.cpp`, Google Benchmark). `guide::SelectString(n, view)` with the real sound
layer, which hands the request to the sound worker and updates the view; 200 calls 25 ms apart, each timed alone,
and back to back, where the worker is always busy and the call contends for its lock.
""")

findings = []
sound_ms = floor_sound["painted_median_ms"] - floor["painted_median_ms"]
excess_ms = tuner["painted_median_ms"] - floor["painted_median_ms"]
sound_kb = floor_sound["hwm_median_kb"] - floor["hwm_median_kb"]
excess_kb = tuner["hwm_median_kb"] - floor["hwm_median_kb"]
if startup_ratio > 1.10 or hwm_ratio > 1.10:
    findings.append(
        f"**Start-up and memory.** The tuner is {f(excess_ms)} ms slower to first paint than the floor window and "
        f"peaks {f(excess_kb / 1024)} MiB higher. The floor window linked to SDL2 and libsndfile, which it never "
        f"starts, is already {f(sound_ms)} ms slower and {f(sound_kb / 1024)} MiB larger: the dynamic loader maps and "
        f"relocates them and their two dozen dependencies (ALSA, PulseAudio, Wayland, DRM, X extensions, FLAC, Vorbis, "
        f"Opus, MP3) before `main`, for a sound layer the tuner only uses on its first click. Against that floor the "
        f"tuner's ratio is {f(tuner['painted_median_ms'] / floor_sound['painted_median_ms'], 2)} for start-up and "
        f"{f(tuner['hwm_median_kb'] / floor_sound['hwm_median_kb'], 2)} for memory.\n\n"
        f"Proposed fix (not made here, since it changes the build's and the package's layout): build "
        f"`audio_player.cpp` and `wave_file.cpp` as a module that `platform/sound.cpp` loads with `dlopen` on the "
        f"first tone request, where `Service()` already creates the player lazily; a missing module means silence, "
        f"as any unplayable tone does. Start-up and memory would then be those of the floor window plus the tuner's "
        f"own window, i.e. about the ratios against the second floor above"
        + (f"; for start-up that is still above the goal, the rest being the tuner's own window (six buttons, nine "
           f"labels and the staff picture against one button)"
           if tuner['painted_median_ms'] / floor_sound['painted_median_ms'] > 1.10 else "")
        + f". The loading would move to the first click, which is {f(first_click)} ms now against a goal of 100 ms; "
          f"it costs about what it costs start-up now ({f(sound_ms)} ms).")
    findings.append(
        "Already made: the staff picture is read straight from its resource instead of through `QPixmap`'s reader, "
        "which loaded every image-format plugin (gif, ico, jpeg, svg and their libraries) to ask whether one reads "
        "BMP; its commit gives the before-and-after measurement.")
if click_median > 15 or first_click > 100 or missed_clicks:
    findings.append(f"**Clicks.** Median {f(click_median)} ms, first {f(first_click)} ms, {missed_clicks} unheard; "
                    f"the bare SDL client gives {session['bare_sdl_median_ms']} ms and {session['bare_sdl_first_ms']} ms.")
if not idle_ok:
    findings.append(f"**Idle.** Threads that ran: before {session['idle_before_threads'] or 'none'}; "
                    f"after {session['idle_after_threads'] or 'none'}.")
if not select_ok:
    findings.append(f"**Click path.** p95 {f(spaced['p95_us'])} µs, max {f(spaced['max_us'])} µs.")
print(findings and "## Where a goal is missed, and why\n\n" + "\n\n".join(findings) or
      "## Every goal is met\n\nNothing to explain in this run.")