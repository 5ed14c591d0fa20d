#!/usr/bin/python3
"""Measures Listen in each engine (Chromium, Firefox, WebKit), under
scripts/with-test-services.sh: real recorded guitar notes (freepats, written
by the host's write-recording) are played into a microphone of the bench's
own, and what the page's ear reads is compared with the estimator's own
reading of the same file, natively. Prints the figures as JSON.

    listen_bench.py SITE_FOLDER WRITE_RECORDING NODE_MODULES

Per engine:
- accuracy: the median of the page's readings of each note against the
  native median of the same file; and each open string's note shifted by
  +-1, 5 and 20 cents, read that much higher or lower than unshifted;
- gross readings: readings more than a semitone from the note's own pitch,
  over every guitar note of 80-700 Hz;
- the first right reading: from the pluck reaching the microphone's
  readers (the wall clock, read by a recorder of the same source) to the
  page receiving a reading within 50 cents of the note;
- cost: the browser's processor time (every process of it) while it listens
  to notes, less the same page with Listen off hearing the same notes, in
  per cent of one core.
"""
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests/web"))
import support  # noqa: E402
from support import SinkRecorder, SiteServer, open_tuner, set_viewport, wait_until  # noqa: E402

NOTE_SECONDS = 2.5
OPEN_STRINGS = ["024_Nylon_Guitar@330Hz", "024_Nylon_Guitar@247Hz", "024_Nylon_Guitar@196Hz",
                "024_Nylon_Guitar@147Hz", "024_Nylon_Guitar@110Hz", "024_Nylon_Guitar@82Hz"]
SHIFTS = (-20, -5, -1, 1, 5, 20)

# Every reading the ear posts, with the wall clock it arrived at (ms since the epoch).
WATCH = """
    window.fretloomHeard = [];
    const RealNode = window.AudioWorkletNode;
    window.AudioWorkletNode = function (...args) {
      const node = new RealNode(...args);
      node.port.addEventListener('message',
          (e) => fretloomHeard.push([performance.timeOrigin + performance.now(), e.data.hz]));
      return node;
    };"""


COST_ROUNDS = 3


def cents(hz, reference):
    return 1200 * math.log2(hz / reference)


class Notes:
    def __init__(self, program, folder):
        self.program, self.folder, self.cache = program, Path(folder), {}

    def all(self):
        """Every recorded note of 80-700 Hz, with its root (Hz)."""
        if "all" not in self.cache:
            out = subprocess.run([self.program, "--list"], check=True, capture_output=True, text=True).stdout
            self.cache["all"] = [(line.split()[0], float(line.split()[1])) for line in out.splitlines()
                                 if 80 <= float(line.split()[1]) <= 700]
        return self.cache["all"]

    def write(self, name, root, shift):
        """The note shifted to read `shift` cents from its root: the file,
        the estimator's own reading of it."""
        key = (name, shift)
        if key not in self.cache:
            path = self.folder / f"{name}_{shift}.wav"
            native = json.loads(subprocess.run(
                [self.program, name, str(root), str(shift), str(support.MICROPHONE_RATE), str(path),
                 str(NOTE_SECONDS)], check=True, capture_output=True, text=True).stdout)
            self.cache[key] = (path, native)
        return self.cache[key]


def browser_processes():
    """The browser's processes: every process descended from this program
    but the drivers and the sound tools it runs."""
    parents = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            parents[int(entry.name)] = int(stat.rsplit(")", 1)[1].split()[1])
    found, frontier = [], {os.getpid()}
    while frontier:
        children = {pid for pid, parent in parents.items() if parent in frontier}
        found += children
        frontier = children
    tools = ("paplay", "parec", "pactl", "node", "chromedriver", "WebKitWebDriver", "Xvfb")
    return [pid for pid in found if Path(f"/proc/{pid}/comm").exists()
            and Path(f"/proc/{pid}/comm").read_text().strip() not in tools]


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def thread_seconds(pids):
    """Processor time per thread, summed over threads of one name in
    processes of one name: {"process/thread": seconds}. Chromium names all
    its processes and their main threads alike; its processes are told
    apart by their type ("chromium[renderer]/chromium")."""
    times = {}
    for pid in pids:
        try:
            process = Path(f"/proc/{pid}/comm").read_text().strip()
            # Chromium's children rewrite theirs, with spaces between.
            arguments = Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").split()
            tasks = list(Path(f"/proc/{pid}/task").iterdir())
        except OSError:
            continue
        kind = next((a[7:].decode() for a in arguments if a.startswith(b"--type=")), None)
        if process == "chromium":
            process += f"[{kind or 'browser'}]"
        for task in tasks:
            try:
                name = (task / "comm").read_text().strip()
                fields = (task / "stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            key = f"{process}/{name}"
            times[key] = times.get(key, 0) + (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return times


class TimedRecorder(SinkRecorder):
    """The microphone as the sound server hands it to its readers, each
    chunk with the wall clock (ms) it came at."""

    def __init__(self, device):
        self.arrivals = []
        super().__init__(device)

    def received(self):
        self.arrivals.append((time.time() * 1000, len(self.samples) // 2))

    def wall_ms(self, sample):
        """When `sample` reached the readers: its chunk's arrival, less the
        samples after it in the chunk."""
        with self.lock:
            at, count = next((t, c) for t, c in self.arrivals if c > sample)
        return at - (count - sample) * 1000 / support.RATE


class Page:
    def __init__(self, engine, url):
        self.driver = support.browser(engine)
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, url)

    def listen(self, on):
        pressed = self.driver.find_element("id", "fretloom-listen-toggle").get_attribute("aria-pressed") == "true"
        if pressed != on:
            self.driver.find_element("id", "fretloom-listen-toggle").click()
        if on:
            wait_until(lambda: self.driver.execute_script(
                "return document.getElementById('fretloom-listen').dataset.listening === 'ready'"), what="the ear")
            wait_until(lambda: support.microphone_readers() > 0, what="the page to read the microphone")

    def play(self, path, microphone):
        """Plays the file into the microphone: the wall clock (ms) its pluck
        reached the microphone's readers, and every reading the page
        received of it."""
        start = self.driver.execute_script("return fretloomHeard.length")
        mark = microphone.count()
        support.play_into_microphone(path)
        time.sleep(0.5)  # the last of it through the browser's input
        heard = self.driver.execute_script("return fretloomHeard.slice(arguments[0])", start)
        sound = [abs(v) for v in microphone.since(mark)]
        peak = max(sound)
        pluck = next(i for i, v in enumerate(sound) if v >= peak / 10) if peak else 0
        return microphone.wall_ms(mark + pluck), heard

    def quit(self):
        self.driver.quit()


def measure(engine, url, notes, microphone):
    result = {"engine": engine, "notes": [], "shifts": [], "cpu": {}}
    page = Page(engine, url)
    try:
        page.listen(True)
        # Every note at its own pitch: accuracy, gross readings, the first right reading.
        for name, root in notes.all():
            path, native = notes.write(name, root, 0)
            plucked, heard = page.play(path, microphone)
            readings = [(t, hz) for t, hz in heard if hz and hz > 0]
            off = [cents(hz, root) for _, hz in readings]
            first = next((t - plucked for t, hz in readings if abs(cents(hz, root)) < 50), None)
            result["notes"].append({
                "note": name, "readings": len(off), "median": statistics.median(off) if off else None,
                "native_median": native["median"], "gross": sum(1 for c in off if abs(c) > 100),
                "first_right_ms": first})
        # The open strings' notes shifted: read that much higher or lower.
        for name in OPEN_STRINGS:
            root = dict(notes.all())[name]
            base = None
            for shift in (0,) + SHIFTS:
                path, native = notes.write(name, root, shift)
                _, heard = page.play(path, microphone)
                off = [cents(hz, root) for _, hz in heard if hz and hz > 0]
                median = statistics.median(off) if off else None
                if shift == 0:
                    base = (median, native["median"])
                    continue
                result["shifts"].append({
                    "note": name, "shift": shift,
                    "page": None if median is None or base[0] is None else median - base[0],
                    "native": native["median"] - base[1]})
        # Cost: the same notes with Listen on, then off, a few times over: one
        # such pair moves by half a per cent of a core from the next.
        sequence = [notes.write(name, dict(notes.all())[name], 0)[0] for name in OPEN_STRINGS]
        rounds = []
        for _ in range(COST_ROUNDS):
            measured = {}
            for state in (True, False):
                page.listen(state)
                time.sleep(1.0)
                pids = browser_processes()
                before, threads, wall = cpu_seconds(pids), thread_seconds(pids), time.monotonic()
                for path in sequence:
                    page.play(path, microphone)
                seconds = time.monotonic() - wall
                # Threads are counted over what the browser runs by the end:
                # the ear's worklet thread starts only once Listen is pressed.
                after = thread_seconds(browser_processes())
                measured[state] = (100 * (cpu_seconds(pids) - before) / seconds,
                                   {name: 100 * (used - threads.get(name, 0)) / seconds
                                    for name, used in after.items()})
            (on, on_threads), (off, off_threads) = measured[True], measured[False]
            rounds.append({"cost": on - off, "threads": {
                name: on_threads.get(name, 0) - off_threads.get(name, 0) for name in set(on_threads) | set(off_threads)}})
        names = set().union(*(r["threads"] for r in rounds))
        result["cpu"] = {
            "rounds": rounds,
            "listen_cost_percent": statistics.median(r["cost"] for r in rounds),
            "threads": dict(sorted(((name, statistics.median(r["threads"].get(name, 0) for r in rounds))
                                    for name in names), key=lambda item: -item[1])),
        }
    finally:
        page.quit()
    return result


def main():
    dist, program, support.node_modules = sys.argv[1], sys.argv[2], sys.argv[3]
    support.microphone()

    def change(folder):
        page = folder / "index.html"
        page.write_text(page.read_text().replace("<head>", f"<head><script>{WATCH}</script>", 1))
    server = SiteServer(support.site_copy(dist, tones="real", change=change))
    engines = sys.argv[4].split(",") if len(sys.argv) > 4 else support.ENGINES
    try:
        with tempfile.TemporaryDirectory(prefix="fretloom-listen-bench.") as folder:
            notes = Notes(program, folder)
            microphone = TimedRecorder(support.microphone_sink() + ".monitor")
            try:
                print(json.dumps([measure(engine, server.url, notes, microphone) for engine in engines], indent=1))
            finally:
                microphone.stop()
    finally:
        server.stop()


if __name__ == "__main__":
    main()
