"""What the browser tests share: a copy of the site to serve, a static server
on the loopback, Debian's Chromium driven through chromedriver, and the sink
recorder with its pitch classes, the same approach as tests/support's
sink_recorder.cpp (parec on the null sink's monitor, Goertzel per window).
"""
import atexit
import functools
import hashlib
import http.server
import json
import math
import os
import re
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import wave
import sys
from pathlib import Path

import numpy

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

RATE = 44100
# One pitch per string, as tests/support/test_tones.h has them, and the pitch
# every test tone turns to after its opening, so a restart can be heard.
STRING_PITCHES = [300, 370, 450, 530, 620, 710]
LATE_PITCH = 900
CANDIDATES = STRING_PITCHES + [LATE_PITCH]
OPENING_SECONDS = 0.6
TONE_SECONDS = 3.0

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "tests"))
from window_description import WindowDescription  # noqa: E402

_window = None


def describe(path):
    """Reads the window as the build describes it (window.json), for window()."""
    global _window
    _window = WindowDescription(path)


def window():
    """The window's description: every control, the form, the six strings."""
    if _window is None:
        raise RuntimeError("no window.json read: call support.describe(path) first")
    return _window


def temporary_folder(prefix):
    """A temporary folder, removed when the test program ends."""
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    return folder


def wait_until(condition, timeout=15.0, what="condition"):
    """Polls `condition` until it gives something true; fails after `timeout`."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


# --- test tones ---

def write_tone(path, segments):
    """16-bit mono WAV of sine segments (Hz, seconds) at half scale, with short fades."""
    frames = bytearray()
    for frequency, seconds in segments:
        count = int(seconds * RATE)
        fade = int(0.005 * RATE)
        for i in range(count):
            gain = min(1.0, i / fade, (count - 1 - i) / fade)
            frames += struct.pack("<h", int(16383 * gain * math.sin(2 * math.pi * frequency * i / RATE)))
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


@functools.lru_cache()
def _test_tones():
    folder = Path(temporary_folder("fretloom-web-tones."))
    for n, name in enumerate(window().tone_files):
        write_tone(folder / name, [(STRING_PITCHES[n], OPENING_SECONDS), (LATE_PITCH, TONE_SECONDS - OPENING_SECONDS)])
    return folder


def site_copy(dist, tones="test", change=None):
    """A copy of the built site in a temporary folder, its tones replaced by
    the test tones (tones="test") or kept; `change(folder)` may spoil it."""
    folder = Path(temporary_folder("fretloom-web-site.")) / "site"
    shutil.copytree(dist, folder)
    if tones == "test":
        for name in window().tone_files:
            shutil.copyfile(_test_tones() / name, folder / "tones" / name)
    if change:
        change(folder)
    return folder


def site_hash(folder):
    """What names the service worker's cache, worked out as the build does
    (window/web/make_sw.cmake): SHA-256 of a line "NAME SHA256" per kept
    file, then the worker itself with its hash unfilled."""
    folder = Path(folder)
    worker = (folder / "sw.js").read_text()
    names = re.search(r"const SITE = \[(.*?)\]", worker).group(1) + re.search(r"const TONES = \[(.*?)\]", worker).group(1)
    lines = "".join(f"{name} {hashlib.sha256((folder / name).read_bytes()).hexdigest()}\n"
                    for name in re.findall(r'"([^"]+)"', names) if name != "./")
    staged = re.sub(r'(const CACHE = PREFIX \+ ")[0-9a-f]{64}"', r'\1@FRETLOOM_WEB_SITE_HASH@"', worker)
    lines += f"sw.js {hashlib.sha256(staged.encode()).hexdigest()}\n"
    return hashlib.sha256(lines.encode()).hexdigest()


def rehash(folder):
    """Names the worker's cache by the folder's files, as a build of them would."""
    worker = Path(folder) / "sw.js"
    worker.write_text(re.sub(r'(const CACHE = PREFIX \+ ")[0-9a-f]{64}"', rf'\g<1>{site_hash(folder)}"',
                             worker.read_text()))


# --- a static server on the loopback ---

class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
                      ".js": "text/javascript", ".woff2": "font/woff2"}

    def log_message(self, *args):
        pass


class SiteServer:
    """Serves `folder` on 127.0.0.1 under a sub-path, as a static host might,
    until stopped; stopping it cuts the network for real."""

    def __init__(self, folder, prefix="/tuner/"):
        root = Path(temporary_folder("fretloom-web-root."))
        self.link = root / prefix.strip("/")
        self.link.symlink_to(Path(folder).resolve())
        handler = functools.partial(_QuietHandler, directory=str(root))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}{prefix}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def serve(self, folder):
        """From now on serves `folder` at the same URL, as a new upload would."""
        staged = self.link.with_name(self.link.name + ".new")
        staged.symlink_to(Path(folder).resolve())
        staged.replace(self.link)

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.thread.join()
            self.server = None


# --- Chromium ---

def chromium(headless=False):
    """Debian's Chromium under the test X server, with a profile of its own in
    a temporary folder, playing to the test sound server."""
    profile = temporary_folder("fretloom-web-profile.")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--no-sandbox", f"--user-data-dir={profile}", "--no-first-run", "--no-default-browser-check",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--password-store=basic", "--window-size=1100,800", "--window-position=0,0"):
        options.add_argument(flag)
    if headless:
        options.add_argument("--headless=new")
    env = dict(os.environ, HOME=profile)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver", env=env), options=options)
    driver.set_script_timeout(30)
    return driver


def lighthouse(program, url, categories):
    """One run of Lighthouse's default mobile audit of url in Debian's
    Chromium, with a profile of its own; its JSON report."""
    folder = Path(temporary_folder("fretloom-lighthouse."))
    report = folder / "report.json"
    # Ahead of whatever else the shared machine runs: Lighthouse times the
    # page's main thread by the wall clock.
    subprocess.run(
        ["nice", "-n", "-10", program, url, "--quiet", "--output=json", f"--output-path={report}",
         f"--only-categories={','.join(categories)}",
         f"--chrome-flags=--headless=new --no-sandbox --user-data-dir={folder}/chrome"],
        check=True, env=dict(os.environ, CHROME_PATH="/usr/bin/chromium", HOME=str(folder)), timeout=240)
    return json.loads(report.read_text())


def set_viewport(driver, width, height, mobile=False):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": mobile, "maxTouchPoints": 5})


def open_tuner(driver, url):
    driver.get(url)
    wait_until(lambda: driver.execute_script("return document.documentElement.dataset.ready === 'true'"),
               what="the tuner to be ready")
    # The service worker keeps the tones once it has taken the page; a click
    # should not race it.
    wait_until(lambda: driver.execute_script(
        "return !!navigator.serviceWorker.controller && document.fonts.status === 'loaded'"),
        what="the service worker to take the page")


def view(driver):
    """What the page shows: each fret label's visibility and text, and the two tips."""
    return driver.execute_script("""
        const [names, tip1, tip2] = arguments;
        return {marks: names.map(n => { const e = document.getElementById(n);
                                        return e.hidden ? null : e.textContent; }),
                tip1: document.getElementById(tip1).textContent,
                tip2: document.getElementById(tip2).textContent};""",
        window().fret_labels, window().showing("Tip1")["name"], window().showing("Tip2")["name"])


def rect(driver, element_id):
    return driver.execute_script(
        "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height];", element_id)


# --- the sink recorder ---

class SinkRecorder:
    """Records the test sound server's null sink monitor, mono 44.1 kHz, from
    construction until stop()."""

    def __init__(self):
        self.samples = bytearray()
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            ["parec", "--device=fretloom_null.monitor", "--rate=44100", "--channels=1", "--format=s16le",
             "--latency-msec=5", "--raw"], stdout=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        wait_until(lambda: self.count() > 0, what="the first recorded samples")

    def _read(self):
        while True:
            chunk = self.process.stdout.read1(4096)
            if not chunk:
                return
            with self.lock:
                self.samples += chunk

    def count(self):
        with self.lock:
            return len(self.samples) // 2

    def since(self, start):
        with self.lock:
            data = bytes(self.samples[start * 2:len(self.samples) // 2 * 2])
        return struct.unpack(f"<{len(data) // 2}h", data)

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.reader.join()


def classify(samples, window_seconds=0.05):
    """Per window: the index in CANDIDATES of the loudest candidate, None for
    silence, -1 for a window mixed of two tones. The power at a frequency is
    the one Goertzel's filter gives, computed here as the DFT bin it equals."""
    window = int(window_seconds * RATE)
    count = len(samples) // window
    if count == 0:
        return []
    x = numpy.asarray(samples[:count * window], dtype=float).reshape(count, window)
    n = numpy.arange(window)
    basis = numpy.exp(-2j * numpy.pi * numpy.outer(CANDIDATES, n) / RATE)
    powers = numpy.abs(x @ basis.T) ** 2
    rms = numpy.sqrt((x * x).mean(axis=1))
    out = []
    for i in range(count):
        if rms[i] < 300:
            out.append(None)
            continue
        best = int(powers[i].argmax())
        out.append(best if powers[i][best] > 0.8 * powers[i].sum() else -1)
    return out


def runs(windows, min_windows=2):
    """The distinct runs of a classification, silence and mixes left out."""
    out = []
    i = 0
    while i < len(windows):
        j = i
        while j < len(windows) and windows[j] == windows[i]:
            j += 1
        if windows[i] is not None and windows[i] >= 0 and j - i >= min_windows and (not out or out[-1] != windows[i]):
            out.append(windows[i])
        i = j
    return out


def is_silent(samples):
    return all(-64 <= v <= 64 for v in samples)
