#!/usr/bin/python3
"""Writes the browser figures into bench/RESULTS.md, replacing the section
"In the browser" if there is one.

    report.py BENCH.json FIRST-PRESS.json RESULTS.md
"""
import json
import os
import platform
import re
import subprocess
import sys
import time
from pathlib import Path


def ms(values):
    return ", ".join("silent" if v is None else f"{v:.1f}" for v in values)


def main():
    figures = json.loads(Path(sys.argv[1]).read_text())
    first_press = json.loads(Path(sys.argv[2]).read_text())
    results = Path(sys.argv[3])
    cpu = next((line.split(":", 1)[1].strip() for line in Path("/proc/cpuinfo").read_text().splitlines()
                if line.startswith("model name")), platform.machine())
    engines = figures["engines"]
    click_rows = "\n".join(
        f"| {e['version']} | {ms(e['floor']['first_ms'])} | {ms(e['tuner']['first_ms'])} | "
        f"{e['floor']['later_median_ms']:.1f} | {e['tuner']['later_median_ms']:.1f} | "
        f"{e['tuner']['later_median_ms'] - e['floor']['later_median_ms']:+.1f} | {e['floor']['later_p90_ms']:.1f} | "
        f"{e['tuner']['later_p90_ms']:.1f} | {ms(e['tuner']['after_idle_ms'])} | "
        f"{e['floor']['silent_clicks']} | {e['tuner']['silent_clicks']} |" for e in engines.values())
    files = "\n".join(f"| `{name}` | {f['bytes']:,} | {f['sent']:,} |" for name, f in figures["before_first_click"].items())
    idle = figures["idle"]
    lighthouse = figures["lighthouse"]
    scores = sorted(round(run["score"] * 100) for run in lighthouse)
    browser_own = sum(run["longest_task_source"] == "Unattributable" for run in lighthouse)
    lighthouse_rows = "\n".join(
        f"| {i} | {round(run['score'] * 100)} | {run['total_blocking_ms']:.0f} | {run['longest_task_ms']:.0f} "
        f"| {run['largest_contentful_paint_ms']:.0f} |" for i, run in enumerate(lighthouse, 1))
    first_press_rows = "\n\n".join(
        f"{engine}, {when}:\n\n| | " + " | ".join(times["from_click_ms"]) + " |\n| --- |" + " --- |" * len(times["from_click_ms"])
        + "\n| from the click (ms) | " + " | ".join(f"{v:.1f}" for v in times["from_click_ms"].values())
        + " |\n| from the button going down (ms) | " + " | ".join(f"{v:.1f}" for v in times["from_down_ms"].values()) + " |"
        for engine, runs in first_press.items() for when, times in runs.items())
    section = f"""## In the browser

`bench/web/run.sh`, {time.strftime('%Y-%m-%d', time.gmtime())}, {os.cpu_count()} cores ({cpu}), {', '.join(e['version'] for e in engines.values())},
PulseAudio null sink under `scripts/with-test-services.sh`. Raw figures: `build/web/bench.json`.

**Click to first sample at the sink**, the tuner (`build/web/dist`) against `bench/web/floor.html`, a bare page that
fetches the tone ahead, makes its audio context and decodes the tone on the first click, and from then on starts the
decoded buffer on each click; in the same browser, three fresh browsers each, interleaved, engine by engine; the same
0.25 s tone in both, each click from silence, {figures['clicks_per_page']} clicks per browser after the first. A
click is a mouse press followed at once by its release, sent by the engine's driver (DevTools in Chromium, WebDriver
BiDi in Firefox, WebDriver actions in WebKit); the time runs from just before the release (when the click fires) to
the first loud sample recorded from the null sink's monitor, so every figure includes the recorder's own delay and
the driver's round trip. The tuner wakes its audio output as a button goes down, the floor page only on the click; a
person's click, held for some 100 ms, gives the tuner that much more head start than this one does. A click whose
tone is not heard within 10 s is counted as silent and left out of the times. Goals: later clicks within 3 ms of the
floor page in the same engine; first click within 100 ms; no silent click.

| engine | floor, first clicks (ms) | tuner, first clicks (ms) | floor, later, median | tuner, later, median | tuner − floor | floor, later, p90 | tuner, later, p90 | tuner, 1.5 s after a tone | floor, silent clicks | tuner, silent clicks |
| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |
{click_rows}

**The first press on a fresh visit, with the real tones** (`bench/web/first_press.py`): for each button a browser
with a new profile opens the site and, the set time after the tuner is ready, that button is clicked once through
WebDriver (the pointer moved over it, pressed and released at once). The page notes by the wall clock when the button
went down and when its click came; the recorder dates the tone's first loud sample by when its block arrived (so its
few milliseconds of delay count in). Goal: within 100 ms of the click.

{first_press_rows}

**Bytes before the first click can play** (a 412-pixel phone viewport, as the browser fetched them until the tuner was
ready; "sent" is what a host compressing text with gzip -9 sends, the pictures and fonts as they are):

| file | bytes | sent |
| --- | --- | --- |
{files}
| **total** | **{figures['before_first_click_bytes']:,}** | **{figures['before_first_click_sent']:,}** |

Goal: at most 150 KB sent. With the six tones, fetched by the service worker once the tuner has started: {figures['before_first_click_sent'] + figures['tones_bytes']:,} bytes
(the tones, {figures['tones_bytes']:,} bytes, are the reference WAV files as they are).

**Idle**, 10 s each, read through the DevTools protocol (`Performance.getMetrics`, main-thread task time, which
includes the probe's own calls) and from the sound server (`pactl list sink-inputs`, polled every 0.5 s: the streams
open at the sink, and those of them not corked, that is, moving sound):

| when | main-thread task time (ms) | streams at the sink | of them running | audio context |
| --- | --- | --- | --- | --- |
| before any click | {idle['before_any_click']['task_ms']} | {idle['before_any_click']['sink_inputs']} | {idle['before_any_click']['uncorked_sink_inputs']} | {idle['before_any_click']['audio']} |
| after a tone | {idle['after_a_tone']['task_ms']} | {idle['after_a_tone']['sink_inputs']} | {idle['after_a_tone']['uncorked_sink_inputs']} | {idle['after_a_tone']['audio']} |

**Lighthouse Performance**, its default mobile run (a simulated slow phone: the main thread's tasks timed by the wall
clock and stretched four times) of the site as built, with its own tones, {len(lighthouse)} runs one after another,
each in a fresh headless Chromium at `nice -10`. Goal: 100. Best {scores[-1]}, median {scores[len(scores) // 2]},
worst {scores[0]}. In {browser_own} of the {len(lighthouse)} runs the longest task was the browser's own work ("Unattributable"),
not the page's script; on a shared machine such work decides whether a run lands on 99 or 100, which is why the score is
measured here and not tested.

| run | score | total blocking time (ms) | longest task (ms) | largest contentful paint (ms) |
| --- | --- | --- | --- | --- |
{lighthouse_rows}
"""
    write_section(results, section)


def write_section(results, section):
    """Puts `section` (a "## Title" and what follows) into RESULTS.md in place
    of the section of that title, or at the end if there is none."""
    title = section.split("\n", 1)[0]
    text = results.read_text()
    pattern = re.compile(re.escape(title) + r"\n.*?(?=\n## |\Z)", re.S)
    text = pattern.sub(lambda _: section.rstrip("\n") + "\n", text) if pattern.search(text) else \
        text.rstrip("\n") + "\n\n" + section
    results.write_text(text)


if __name__ == "__main__":
    main()
