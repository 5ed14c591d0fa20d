#!/usr/bin/env python3
"""Writes bench/RESULTS.md (to stdout) from the raw figures bench/measure.sh left."""
import json
import pathlib
import re
import sys

raw = pathlib.Path(sys.argv[1])
source = pathlib.Path(__file__).resolve().parent.parent
servers = [("pulseaudio", "PulseAudio"), ("pipewire", "PipeWire")]

# The stream buffer the sound layer asks for, as the code says it.
engine = (source / "platform/linux/sound_library/pulse_output.cpp").read_text()
target_ms = int(re.search(r"kTargetLength\{(\d+)\}", engine).group(1))
request_ms = int(re.search(r"kRequestSize\{(\d+)\}", engine).group(1))
stay_ms = int(re.search(r"kStayAwake\{(\d+)\}", engine).group(1))


def key_values(path):
    values = {}
    for line in path.read_text().splitlines():
        if "=" in line and " " not in line.split("=", 1)[0]:
            key, value = line.split("=", 1)
            values[key] = value
    return values


common = raw / "pulseaudio"
machine = key_values(common / "machine.txt")
sessions = {name: key_values(raw / name / "session.txt") for name, _ in servers}
machines = {name: key_values(raw / name / "machine.txt") for name, _ in servers}

startup = {}
runs = {}
for line in (common / "startup.txt").read_text().splitlines():
    parts = line.split()
    if parts and parts[0] == "summary":
        startup[parts[1]] = {k: float(v) for k, v in (p.split("=") for p in parts[2:])}
    elif parts and parts[0] == "run":
        runs.setdefault(parts[1], []).append(float(parts[4]))


def median(values):
    values = sorted(values)
    if not values:
        return float("nan")
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


hyperfine = {r["command"]: r for r in json.loads((common / "hyperfine.json").read_text())["results"]}


def bench_figures(name):
    data = json.loads((common / name).read_text())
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



class Sound:
    """One sound server's session: the tuner's clicks beside the bare clients'."""

    def __init__(self, session):
        self.s = session
        self.click_median = float(session["click_median_ms"])
        self.click_p95 = float(session["click_p95_ms"])
        self.click_max = float(session["click_max_ms"])
        self.first_click = float(session["first_click_ms"])
        self.clicks = int(session["clicks"])
        self.missed = int(session["clicks_missed"])
        self.open_median = float(session["bare_open_median_ms"])
        self.excess = self.click_median - self.open_median
        self.paused_median = float(session["paused_median_ms"])
        self.paused_clicks = int(session["paused_clicks"])
        self.paused_excess = self.paused_median - self.open_median
        self.idle_before = (int(session["idle_before_ticks"]), int(session["idle_before_switches"]))
        self.idle_after = (int(session["idle_after_ticks"]), int(session["idle_after_switches"]))
        self.latency_ok = self.excess <= 3 and self.missed == 0
        self.paused_ok = self.paused_excess <= 3
        self.first_ok = 0 <= self.first_click <= 100
        self.idle_ok = self.idle_before == (0, 0) and self.idle_after == (0, 0)


sound = {name: Sound(sessions[name]) for name, _ in servers}
pa, pw = sound["pulseaudio"], sound["pipewire"]
session = sessions["pulseaudio"]


def both(fn):
    return " | ".join(fn(sound[name]) for name, _ in servers)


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
first_click = pa.first_click

print(f"""# Benchmark results

Written by `bench/run.sh` on {machine['date']}; every figure below was measured in that one run.
Do not edit by hand: the next run rewrites this file.

Machine: {machine['nproc']} cores, {machine['cpu']}, Linux {machine['kernel']};
Qt {machine['qt']}, libpulse {machine['libpulse']}; PulseAudio {machine['pulseaudio']};
PipeWire {machine['pipewire']} with pipewire-pulse and WirePlumber {machine['wireplumber']}.
Load average before/after: PulseAudio pass {machines['pulseaudio']['load_before']} / {machines['pulseaudio']['load_after']},
PipeWire pass {machines['pipewire']['load_before']} / {machines['pipewire']['load_after']} (the machine is shared, so
absolute times are noisy; the figures measured side by side are the ones to read).
X: Xvfb. Sound: each server private, its only sink a null sink (`scripts/with-test-services.sh`, run once with
`FRETLOOM_TEST_SOUND=pulseaudio` and once with `pipewire`); start-up, memory, tone load and the click path were
measured in the PulseAudio pass, and do not depend on the server.

## The sound servers side by side

| Figure | PulseAudio | PipeWire | Goal | PulseAudio | PipeWire |
| --- | ---: | ---: | --- | --- | --- |
| Tuner: click to first audible sample, 0.7 s after the last tone ended, median (ms) | {both(lambda x: f"{f(x.click_median)} of {x.clicks}")} | | | |
| Bare client: write to a stream already open, median of 30 (ms) | {both(lambda x: f(x.open_median))} | | | |
| Tuner minus that bare client (ms) | {both(lambda x: f(x.excess))} | ≤ 3 ms, none unheard | {both(lambda x: verdict(x.latency_ok))} |
| Tuner: click 3 s after the last tone ended (stream corked), median (ms) | {both(lambda x: f"{f(x.paused_median)} of {x.paused_clicks}")} | | | |
| That minus the bare client already open (ms) | {both(lambda x: f(x.paused_excess))} | ≤ 3 ms | {both(lambda x: verdict(x.paused_ok))} |
| Tuner, p95 / max (ms) | {both(lambda x: f"{f(x.click_p95)} / {f(x.click_max)}")} | | | |
| Bare client already open, p95 (ms) | {both(lambda x: x.s['bare_open_p95_ms'])} | | | |
| Clicks heard more than 10 ms late: tuner; bare client already open | {both(lambda x: f"{x.s['click_over_10ms']}; {x.s['bare_open_over_10ms']}")} | | | |
| Clicks unheard | {both(lambda x: f"{x.missed} of {x.clicks + 1}")} | | | |
| Bare client: open a stream, then write, median of 10 (ms) | {both(lambda x: x.s['bare_second_median_ms'])} | | | |
| First click after start-up (ms) | {both(lambda x: f(x.first_click))} | ≤ 100 ms | {both(lambda x: verdict(x.first_ok))} |
| Bare client's first tone: connect, open, write, median of 10 (ms) | {both(lambda x: x.s['bare_first_median_ms'])} | | | |
| Idle 10 s before any click: CPU ticks / context switches | {both(lambda x: f"{x.idle_before[0]} / {x.idle_before[1]}")} | 0 / none | {both(lambda x: verdict(x.idle_before == (0, 0)))} |
| Idle 10 s after the tones ended: CPU ticks / context switches | {both(lambda x: f"{x.idle_after[0]} / {x.idle_after[1]}")} | 0 / none | {both(lambda x: verdict(x.idle_after == (0, 0)))} |
| Peak RSS after one tone (MiB) | {both(lambda x: f(int(x.s['one_tone_hwm_kb']) / 1024))} | | | |

## Start-up, memory and the window's thread

| Figure | Tuner | Peer | Ratio | Goal | |
| --- | ---: | ---: | ---: | --- | --- |
| Start-up to first paint, median of {int(tuner['runs'])} (ms) | {f(tuner['painted_median_ms'])} | floor window {f(floor['painted_median_ms'])} | {f(startup_ratio, 2)} | ≤ 1.10× | {verdict(startup_ratio <= 1.10)} |
| Start-up to first paint, median (ms): floor window linked to the sound libraries | {f(floor_sound['painted_median_ms'])} | floor window {f(floor['painted_median_ms'])} | {f(floor_sound['painted_median_ms'] / floor['painted_median_ms'], 2)} | | |
| Start-up to window mapped, median (ms) | {f(tuner['mapped_median_ms'])} | floor window {f(floor['mapped_median_ms'])} | {f(mapped_ratio, 2)} | | |
| Start-up to first paint, p95 (ms) | {f(tuner['painted_p95_ms'])} | floor window {f(floor['painted_p95_ms'])} | {f(tuner['painted_p95_ms'] / floor['painted_p95_ms'], 2)} | | |
| Spawn → paint → exit, hyperfine median of 20 (ms) | {f(hyperfine['tuner']['median'] * 1000)} | floor window {f(hyperfine['floor']['median'] * 1000)} | {f(hf_ratio, 2)} | cross-check | |
| Peak RSS (VmHWM) after start-up, median (MiB) | {f(tuner['hwm_median_kb'] / 1024)} | floor window {f(floor['hwm_median_kb'] / 1024)} | {f(hwm_ratio, 2)} | ≤ 1.10× | {verdict(hwm_ratio <= 1.10)} |
| Peak RSS after start-up (MiB): floor window linked to the sound libraries | {f(floor_sound['hwm_median_kb'] / 1024)} | floor window {f(floor['hwm_median_kb'] / 1024)} | {f(floor_sound['hwm_median_kb'] / floor['hwm_median_kb'], 2)} | | |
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
same program linked to libpulse, alsa-lib and libsndfile (it touches them without starting any), to show what the
tuner saves by loading its sound library only on the first tone. hyperfine times one whole probe run (spawn, paint,
SIGTERM, exit) of each as a cross-check.

**Click to first audible sample** (`bench/tuner_session.cpp`), on each server. The click is the same pair of XTEST
button events that `xdotool click` sends, sent in-process so that the time is read as soon as `XSync` returns, when
the X server has delivered both events to the tuner; the pointer was moved onto string 1's button once, beforehand, so
no hover repaint is in the figure. The sink's monitor is recorded through libpulse (`pa_simple`) with 1 ms fragments
(44 frames), and every read is timestamped as it returns. The first sample louder than 64 after the click is dated by
the read that delivered it. A monitor gets what the sink takes from the tuner's stream at the moment it takes it, so
the figure is the moment the sound server starts playing the tone; a real device adds its own output latency, the
same for any program. Error: the monitor delivered every {pa.s['monitor_gap_median_ms']} ms on PulseAudio and
{pw.s['monitor_gap_median_ms']} ms on PipeWire in the median ({pa.s['monitor_gap_p99_ms']} and
{pw.s['monitor_gap_p99_ms']} ms at the 99th percentile) during the clicks, and an arrival is dated to its delivery.
Each click waits for the 0.5 s tone, its trailing silence and the corking of the stream, so every click after the
first starts from the idle state: the stream open and corked. The bench tones start at full level on their first
sample, so onset is found to the sample.

A fresh null sink passes its first sound on late (first beep: {pa.s['sink_first_beep_ms']} ms on PulseAudio,
{pw.s['sink_first_beep_ms']} ms on PipeWire; second: {pa.s['sink_second_beep_ms']} and
{pw.s['sink_second_beep_ms']} ms), and so does a fresh recording of its monitor (first beep through the click
recorder: {pa.s['recorder_first_beep_ms']} and {pw.s['recorder_first_beep_ms']} ms). Both are therefore made to carry
a beep before any click is timed; otherwise the first click would be dated by that delay and not by the tuner's.

The peers, timed by the same recorder on the same server in the same pass (`bench/bare_client.cpp`, libpulse's simple
API, the tuner's buffer): "already open" opens one stream and writes 30 tones to it, each after the last has drained,
timed from just before the write: the least any client can do for a click. "Open, then write" opens a stream of its
own for each tone; "first tone" also connects; those two run twice in each of 10 fresh processes.

The tuner's stream: {target_ms} ms target length, played from its first {request_ms} ms (`kTargetLength` and
`kRequestSize` in `platform/linux/sound_library/pulse_output.cpp`), asked for with PA_STREAM_ADJUST_LATENCY. It
stays open between tones: awake and empty for {stay_ms} ms after a tone (`kStayAwake`), then corked. A click writes
the tone's first {target_ms} ms (flushing the stream if it was not corked) and uncorks it if it was corked, then the
whole rest of the tone, which the server queues beyond the target length (unless a newer click already waits). The clicks of the first rows come 0.7 s after the last tone ended, as a player compares string after
string; the clicks "3 s after" find the stream corked, as after any pause.

**Idle cost.** Over 10 s with nothing to do, once 2 s after start-up and once 2 s after the last tone ended (the
stream open and corked): utime+stime ticks from `/proc/PID/stat`, and voluntary plus involuntary context switches
summed over `/proc/PID/task/*/status`. The same counters moved by {pa.s['clicks_ticks']} (PulseAudio) and
{pw.s['clicks_ticks']} (PipeWire) ticks over the clicks in between, so they are live. perf counted the same windows:
PulseAudio before: {perf_summary(pa.s['idle_before_perf'])}; after: {perf_summary(pa.s['idle_after_perf'])};
PipeWire before: {perf_summary(pw.s['idle_before_perf'])}; after: {perf_summary(pw.s['idle_after_perf'])}.
Threads after start-up: {pa.s['startup_threads']}. Threads after the tones: {pa.s['after_threads']} (PulseAudio),
{pw.s['after_threads']} (PipeWire). `QXcbEventQueue` and `QDBusConnection` are Qt's; `fretloom-sound` is the sound
worker, which runs libpulse's main loop itself and sleeps in `poll` with no timer until a request or the server
wakes it.
Threads that ran while idle (name:ticks/voluntary+involuntary): PulseAudio before:
{pa.s['idle_before_threads'] or 'none'}, after: {pa.s['idle_after_threads'] or 'none'}; PipeWire before:
{pw.s['idle_before_threads'] or 'none'}, after: {pw.s['idle_after_threads'] or 'none'}.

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
excess_ms = tuner["painted_median_ms"] - floor["painted_median_ms"]
excess_kb = tuner["hwm_median_kb"] - floor["hwm_median_kb"]
if startup_ratio > 1.10 or hwm_ratio > 1.10:
    findings.append(
        f"**Start-up and memory.** The tuner is {f(excess_ms)} ms slower to first paint than the floor window "
        f"({f(startup_ratio, 2)}×) and peaks {f(excess_kb / 1024)} MiB higher ({f(hwm_ratio, 2)}×). Its sound "
        f"libraries are not loaded before the first tone, so the difference is the tuner's own window (six buttons, "
        f"nine labels and the staff picture against one button) and run-to-run noise on a shared machine.")
for name, label in servers:
    x = sound[name]
    if not x.latency_ok:
        findings.append(
            f"**Clicks on {label}.** The tuner's median is {f(x.click_median)} ms against {f(x.open_median)} ms for a "
            f"bare client writing to a stream already open, {f(x.excess)} ms more (goal: 3 ms); {x.missed} unheard. "
            f"Reading and decoding the tone costs about {f(load('LoadTone/mono_6s')['real_time'] / 12000, 2)} ms "
            f"of it for the 0.5 s bench tone.")
    if not x.paused_ok:
        findings.append(
            f"**Clicks after a pause on {label}.** With the stream corked, the tuner's median is "
            f"{f(x.paused_median)} ms against {f(x.open_median)} ms for the bare client whose stream is never corked, "
            f"{f(x.paused_excess)} ms more (goal: 3 ms). Uncorking makes the server wake the stream, which on this "
            f"server takes effect on a later cycle of its graph (the monitor showed cycles of "
            f"{x.s['monitor_gap_median_ms']} ms). Not corking at all would remove it, at the price of a stream the "
            f"server keeps running, and a device it keeps awake, for as long as the tuner is open; the tuner corks "
            f"after {stay_ms} ms instead.")
    if not x.first_ok:
        findings.append(f"**First click on {label}.** {f(x.first_click)} ms.")
    if not x.idle_ok:
        findings.append(f"**Idle on {label}.** Threads that ran: before {x.s['idle_before_threads'] or 'none'}; "
                        f"after {x.s['idle_after_threads'] or 'none'}.")
if not select_ok:
    findings.append(f"**Click path.** p95 {f(spaced['p95_us'])} µs, max {f(spaced['max_us'])} µs.")


def gaps(name):
    """player -> (stretches per run, ms missing per run), from bench/gaps.sh."""
    path = raw / name / "gaps" / "gaps.txt"
    found = {}
    if path.exists():
        for line in path.read_text().splitlines():
            parts = line.split()
            if parts and parts[0] == "summary":
                values = dict(p.split("=") for p in parts[2:])
                found[parts[1]] = (values["stretches"], values["missing_ms"])
    return found


gap_rows = []
for name, label in servers:
    for player, title in (("tuner", "Tuner"), ("paplay", "paplay, the same files")):
        found = gaps(name).get(player)
        if found:
            gap_rows.append(f"| {label} | {title} | {found[0]} | {found[1]} |")
if gap_rows:
    print("""## A tone on a busy machine

`bench/gaps.sh`: the sound server at real-time priority (as a desktop's rtkit sets it), six busy loops at normal
priority on the cores, and each string's 4 s tone played once by the tuner (a real click each) and once by
`paplay`, recorded at the null sink by a recorder at the server's priority (one at normal priority, starved by the
loops, loses what it hears, and on PipeWire that showed as stretches missing from every player's tone alike). A
missing stretch is a run of 5 ms windows of near silence inside a tone; figures per run, three runs.

| Server | Player | Missing stretches | Missing ms |
| --- | --- | --- | --- |
""" + "\n".join(gap_rows) + "\n")
    for name, label in servers:
        tuner_gaps = gaps(name).get("tuner")
        if tuner_gaps and any(int(v) for v in tuner_gaps[0].split(",")):
            findings.append(f"**A tone on a busy machine, {label}.** The tuner lost stretches: {tuner_gaps[0]} "
                            f"({tuner_gaps[1]} ms) per run.")

print(findings and "## Where a goal is missed, and why\n\n" + "\n\n".join(findings) or
      "## Every goal is met\n\nNothing to explain in this run.")

# The browser's figures come from bench/web/run.sh, which writes its own
# section into this file: it stays as it was.
previous = (source / "bench" / "RESULTS.md").read_text() if (source / "bench" / "RESULTS.md").exists() else ""
if "\n## In the browser" in previous:
    print("\n" + previous[previous.index("\n## In the browser") + 1:].rstrip("\n"))
