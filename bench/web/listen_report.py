#!/usr/bin/python3
"""Writes Listen's browser figures (listen_bench.py's JSON) into
bench/RESULTS.md, replacing the section "Listen in the browser" or adding it.

    listen_report.py LISTEN.json RESULTS.md VERSIONS.json
"""
import json
import statistics
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).parent))
from report import write_section  # noqa: E402


# The threads the goal counts, as the bench names them (process/thread): the
# page's main thread and the thread that runs the ear's worklet.
AUDIO_AND_MAIN = {
    "chromium": ("chromium[renderer]/chromium", "chromium[renderer]/Realtime AudioW"),
    "firefox": ("Web Content/Web Content", "Web Content/GraphRunner"),
    "webkit": ("WebKitWebProces/WebKitWebProces", "WebKitWebProces/e: AudioWorklet"),
}


def audio_and_main(engine):
    """Median of the rounds, the two threads' medians, and the rounds' spread."""
    threads = engine["cpu"].get("threads")
    if not threads:
        return "not recorded"
    names = AUDIO_AND_MAIN[engine["engine"]]
    main, audio = (threads.get(name, 0.0) for name in names)
    sums = sorted(sum(r["threads"].get(name, 0.0) for name in names) for r in engine["cpu"].get("rounds", []))
    spread = f"; {sums[0]:.1f}-{sums[-1]:.1f}" if len(sums) > 1 else ""
    return f"{statistics.median(sums) if sums else main + audio:.1f} ({main:.1f} + {audio:.1f}{spread})"


def spread(values):
    values = sorted(v for v in values if v is not None)
    if not values:
        return "none"
    return f"{statistics.median(values):.0f} (max {values[-1]:.0f})"


def main():
    engines = json.loads(Path(sys.argv[1]).read_text())
    results = Path(sys.argv[2])
    versions = json.loads(Path(sys.argv[3]).read_text())
    rows = []
    for e in engines:
        notes = e["notes"]
        heard = [n for n in notes if n["median"] is not None]
        against_native = [abs(n["median"] - n["native_median"]) for n in heard]
        shifts = [abs(s["page"] - s["shift"]) for s in e["shifts"] if s["page"] is not None]
        native_shifts = [abs(s["native"] - s["shift"]) for s in e["shifts"]]
        rows.append(
            f"| {versions.get(e['engine'], e['engine'])} | {len(heard)} of {len(notes)} "
            f"| {statistics.median(against_native):.2f} (max {max(against_native):.2f}) "
            f"| {max(shifts):.2f} (native {max(native_shifts):.2f}) "
            f"| {sum(n['gross'] for n in notes)} of {sum(n['readings'] for n in notes)} "
            f"| {spread([n['first_right_ms'] for n in notes])} "
            f"| {e['cpu']['listen_cost_percent']:.1f} | {audio_and_main(e)} |")
    section = f"""## Listen in the browser

Measured with `bench/web/listen.sh`: each engine opens the built site, presses Listen and hears a microphone of the
bench's own (a PulseAudio source over a null sink's monitor, as in the browser tests) into which the bench plays the
41 guitar and bass notes of freepats in 80-700 Hz, each 2.5 s from its pluck, at 48 kHz and 20 ms latency; then the six
open strings' nylon notes shifted by ±1, 5 and 20 cents (`write-recording`, as the tests do). The page's ear runs at
the engine's output rate (44.1 kHz here), the native figures at 48 kHz.

- Against native: |median of the page's readings of a note − the estimator's own median of the same file|, cents.
- Shifts: the worst |reading shift − c| over the 36 shifted notes, on the median of all readings of each (the
  native figure the same way; the steady-span figures are in the section above). Goal: 0.1 cent.
- Gross: readings more than a semitone from the note's own pitch, of all readings. Goal: none.
- First right reading: from the pluck reaching the microphone's readers (the wall clock, read by a recorder of the
  same source) to the page receiving a reading within 50 cents, median and worst over the notes: the browser's input
  path and the estimator together. The estimator's own share is in the section above (goal 60 ms).
- Cost: the browser's processor time (all its processes) hearing the six open strings' notes with Listen on, less the
  same with Listen off, per cent of one core, the median of three such pairs; and of it, the page's main thread and
  the thread that runs the ear's worklet, which the goal counts: the median of their sums (each thread's own median;
  the lowest and highest sum). Goal: 3 % for those two.

| engine | notes read | against native (cents) | shifts: worst error (cents) | gross readings | first right reading (ms) | cost (% of a core) | main + audio threads (% of a core) |
| --- | --- | --- | --- | --- | --- | --- | --- |
{chr(10).join(rows)}
"""
    write_section(results, section)


if __name__ == "__main__":
    main()
