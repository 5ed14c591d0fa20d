#!/usr/bin/python3
"""The first press on a fresh visit, with the real tones: for every string's
button, a browser with a new profile opens the site, and a set time after the
tuner is ready that button is pressed once; the time from the press to the
tone's first sound at the null sink. Run under scripts/with-test-services.sh.
Prints the figures as JSON.

    first_press.py SITE_FOLDER [SECONDS-AFTER-ARRIVING...]

A press is WebDriver's click on the button (the mouse pressed and released at
once, engine-neutral). The page notes, by the wall clock, when the button went
down and when its click came (listeners put on the document ahead of the
tuner's own); the recorder notes when each block of samples arrived, which
dates the tone's first sample as loud as ONSET (less where the tone file itself
first reaches ONSET). The times run from those two moments to that sample, so
WebDriver's own round trips are left out and the recorder's delay (a few
milliseconds) is counted in.
"""
import functools
import json
import statistics
import sys
import time
import wave
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests/web"))
import support  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

ONSET = 200  # the null sink is exactly silent but for the tone

# Each engine makes a browser with a profile of its own.
ENGINES = {engine: functools.partial(support.browser, engine) for engine in support.ENGINES}

NOTE_PRESS = """
    window.fretloomPress = {};
    for (const type of ['pointerdown', 'mousedown', 'click'])
      document.addEventListener(type, () => {
        window.fretloomPress[type] = window.fretloomPress[type] || performance.timeOrigin + performance.now();
      }, true);"""


class TimedRecorder(support.SinkRecorder):
    """The sink recorder, noting by the wall clock when each block came."""

    def __init__(self):
        self.arrivals = []  # (seconds since the epoch, samples recorded by then)
        super().__init__()

    def _read(self):
        while True:
            chunk = self.process.stdout.read1(4096)
            if not chunk:
                return
            now = time.time()
            with self.lock:
                self.samples += chunk
                self.arrivals.append((now, len(self.samples) // 2))

    def time_of(self, sample):
        """When `sample` was recorded: its block's arrival, less the samples after it in the block."""
        with self.lock:
            arrived, count = next((t, c) for t, c in self.arrivals if c > sample)
        return arrived - (count - 1 - sample) / support.RATE


def onset_in_file(path):
    """Where a tone file first reaches ONSET, in samples."""
    with wave.open(str(path)) as tone:
        frames = tone.readframes(tone.getnframes())
    samples = memoryview(frames).cast("h")
    return next(i for i, v in enumerate(samples) if abs(v) >= ONSET)


def first_press(make_browser, url, button, delay, recorder, own_onset):
    driver = make_browser()
    try:
        support.set_viewport(driver, 1000, 700)
        driver.get(url)
        support.wait_until(lambda: driver.execute_script("return document.documentElement.dataset.ready === 'true'"),
                           what="the tuner to be ready")
        time.sleep(delay)
        target = driver.find_element(By.ID, button)
        driver.execute_script(NOTE_PRESS)
        mark = recorder.count()
        target.click()
        samples = support.wait_until(
            lambda: (lambda s: s if any(abs(v) >= ONSET for v in s) else None)(recorder.since(mark)),
            10, "the tone at the sink")
        first = next(i for i, v in enumerate(samples) if abs(v) >= ONSET)
        sounded = recorder.time_of(mark + first) * 1000 - own_onset * 1000 / support.RATE
        press = driver.execute_script("return window.fretloomPress")
        down = press.get("pointerdown") or press["mousedown"]
        return sounded - down, sounded - press["click"]
    finally:
        driver.quit()


def main():
    support.node_modules = str(Path(__file__).resolve().parents[2] / "build/web/node/node_modules")
    # The window as the host's tools describe it (scripts/build-tools.sh).
    support.describe(Path(__file__).resolve().parents[2] / "build/tools/tools/window.json")
    window = support.window()
    site = support.site_copy(sys.argv[1], tones="real")
    delays = [float(d) for d in sys.argv[2:]] or [1.0, 4.0]
    server = support.SiteServer(site)
    recorder = TimedRecorder()
    figures = {}
    try:
        for engine, make_browser in ENGINES.items():
            for delay in delays:
                down, click = {}, {}
                for n, name in enumerate(window.buttons, 1):
                    own = onset_in_file(site / "tones" / window.tone_files[n - 1])
                    down[name], click[name] = (round(t, 1) for t in
                                               first_press(make_browser, server.url, name, delay, recorder, own))
                    time.sleep(0.5)  # quitting the browser ended its tone
                figures.setdefault(engine, {})[f"{delay:g} s after arriving"] = {
                    "from_down_ms": down, "from_click_ms": click,
                    "from_click_median_ms": statistics.median(click.values()), "from_click_max_ms": max(click.values()),
                    "from_down_max_ms": max(down.values())}
        print(json.dumps(figures, indent=1))
    finally:
        recorder.stop()
        server.stop()


if __name__ == "__main__":
    main()
