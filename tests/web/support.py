"""What the browser tests share: a copy of the site to serve, a static server
on the loopback, Debian's Chromium driven through chromedriver, and the sink
recorder with its pitch classes, the same approach as tests/support's
sink_recorder.cpp (parec on the null sink's monitor, Goertzel per window).
"""
import atexit
import functools
import hashlib
import http.server
import itertools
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
import types
import wave
import sys
from pathlib import Path

import numpy

from selenium import webdriver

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
    """Polls `condition` until it gives something true; fails after `timeout`.
    `what` may be a function, to say in the failure what was found by then."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what() if callable(what) else what}")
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

    def __init__(self, *args, held=None, **kwargs):
        # File name -> hold; set before the base class handles the request.
        self.held = held if held is not None else {}
        super().__init__(*args, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        hold = self.held.get(self.path.split("?")[0].rsplit("/", 1)[-1])
        if hold is None or hold.released.is_set():
            return super().do_GET()
        # The file as it is when asked for, answered once released: a
        # request under way while the file changes.
        body = Path(self.translate_path(self.path)).read_bytes()
        hold.asked.set()
        hold.released.wait(60)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(self.path))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class SiteServer:
    """Serves `folder` on 127.0.0.1 under a sub-path, as a static host might,
    until stopped; stopping it cuts the network for real."""

    def __init__(self, folder, prefix="/tuner/"):
        root = Path(temporary_folder("fretloom-web-root."))
        self.link = root / prefix.strip("/")
        self.link.symlink_to(Path(folder).resolve())
        self.held = {}
        handler = functools.partial(_QuietHandler, directory=str(root), held=self.held)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}{prefix}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def add(self, folder, prefix):
        """Serves `folder` as well, under `prefix` on the same origin; its URL."""
        (self.link.parent / prefix.strip("/")).symlink_to(Path(folder).resolve())
        return self.url.replace(self.url[self.url.index("/", len("http://")):], prefix, 1)

    def hold(self, name):
        """Answers each request for a file called `name` with the file as it
        was when asked for, but only once released: the hold's `asked` is set
        at the first request, and setting its `released` lets them go."""
        hold = self.held[name] = types.SimpleNamespace(asked=threading.Event(), released=threading.Event())
        return hold

    def serve(self, folder):
        """From now on serves `folder` at the same URL, as a new upload would."""
        staged = self.link.with_name(self.link.name + ".new")
        staged.symlink_to(Path(folder).resolve())
        staged.replace(self.link)

    def stop(self):
        if self.server:
            for hold in self.held.values():
                hold.released.set()
            self.server.shutdown()
            self.server.server_close()
            self.thread.join()
            self.server = None


# --- the browsers ---

# The engines the browser suite runs in, by the name the tests take.
ENGINES = ("chromium", "firefox", "webkit")

# Where scripts/install-web-tools.sh put the npm tools (puppeteer-core for
# Firefox); browser() needs it only for Firefox.
node_modules = None


class Browser:
    """What the tests ask of a browser, whatever the engine: Selenium's calls
    for the page (get, execute_script, find_element, screenshots) and, where
    engines differ, one method each (the viewport, a tap, keys, the network
    cut). `name` is the engine."""
    name = ""
    # Whether Space and Enter sent to the page press its focused button; if
    # not, why.
    keys_press_buttons = True
    keys_press_buttons_not = ""
    # The narrowest viewport the engine gives a page, in CSS pixels.
    narrowest_width = 0
    # Whether the test may reach into the browser through DevTools (emulated
    # media, text size, scripts off, the accessibility tree).
    devtools = False
    # Whether the tests of a program share one browser (see fresh_page).
    shared = True

    def set_viewport(self, width, height, mobile=False):
        raise NotImplementedError

    def tap(self, x, y):
        """A touch at the page's CSS pixel (x, y)."""
        raise NotImplementedError

    def send_keys(self, *keys):
        raise NotImplementedError

    def press(self, x, y):
        """The left mouse button down at the page's CSS pixel (x, y)."""
        raise NotImplementedError

    def release(self, x, y):
        """The left mouse button up again: the click fires."""
        raise NotImplementedError

    def go_offline(self):
        """Whatever the engine offers to cut the network, on top of the
        stopped server (which is the cut every engine sees)."""

    def accessibility_texts(self):
        """The names in the page's accessibility tree, where the engine gives
        it to a test; None where it does not."""
        return None

    def fresh_page(self):
        """Ends the page and leaves the browser as the next test should find
        it: whatever a test changed in the page's settings (viewport, emulated
        media, text size, scripts, the network) does not reach the next."""
        raise NotImplementedError


class _Selenium(Browser):
    """A Selenium driver, its page calls passed through."""

    def __init__(self, driver):
        self.driver = driver
        driver.set_script_timeout(30)

    def __getattr__(self, name):
        return getattr(self.driver, name)

    def send_keys(self, *keys):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).send_keys(*keys).perform()

    def _mouse(self, x, y, down):
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        actions = ActionBuilder(self.driver)
        actions.pointer_action.move_to_location(round(x), round(y))
        if down:
            actions.pointer_action.pointer_down()
        else:
            actions.pointer_action.pointer_up()
        actions.perform()

    def press(self, x, y):
        self._mouse(x, y, True)

    def release(self, x, y):
        self._mouse(x, y, False)

    def quit(self):
        self.driver.quit()


class Chromium(_Selenium):
    """Debian's Chromium under the test X server, with a profile of its own
    in a temporary folder, playing to the test sound server; DevTools for
    what only it can do (a phone's viewport and touch, the network cut, the
    accessibility tree)."""
    name = "chromium"
    devtools = True

    def __init__(self, headless=False):
        from selenium.webdriver.chrome.service import Service
        profile = temporary_folder("fretloom-web-profile.")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--no-sandbox", f"--user-data-dir={profile}", "--no-first-run", "--no-default-browser-check",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--password-store=basic", "--window-size=1100,800", "--window-position=0,0",
                     # The microphone granted as a user would, without the prompt.
                     "--use-fake-ui-for-media-stream"):
            options.add_argument(flag)
        if headless:
            options.add_argument("--headless=new")
        env = dict(os.environ, HOME=profile)
        super().__init__(webdriver.Chrome(service=Service("/usr/bin/chromedriver", env=env), options=options))

    def set_viewport(self, width, height, mobile=False):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": mobile, "maxTouchPoints": 5})

    def tap(self, x, y):
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                    {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def _mouse(self, x, y, down):
        # Straight to the page: WebDriver's actions add their own round trips.
        self.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
            "type": "mousePressed" if down else "mouseReleased", "x": x, "y": y, "button": "left", "clickCount": 1})

    def go_offline(self):
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})

    def fresh_page(self):
        # What DevTools changes belongs to the tab: a new one has none of it.
        old = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        new = self.driver.current_window_handle
        self.driver.switch_to.window(old)
        self.driver.close()
        self.driver.switch_to.window(new)

    def accessibility_texts(self):
        tree = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        return [n.get("name", {}).get("value", "") for n in tree if not n.get("ignored")]


class WebKit(_Selenium):
    """WebKitGTK's MiniBrowser in automation mode under the test X server,
    driven by WebKitWebDriver; its Web Audio plays through GStreamer's
    PulseAudio sink. It has no phone emulation: the viewport is the window's
    inside, sized to the width asked for, and a tap is WebDriver's touch."""
    name = "webkit"
    # Started for each test: its start costs little (0.8 processor-seconds),
    # and shared over a program's tests, a tone in its Clicks program went
    # unheard or lost part of itself in 4 of 8 runs.
    shared = False

    def __init__(self, headless=False):
        options = webdriver.WebKitGTKOptions()
        options.binary_location = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
        options.add_argument("--automation")
        # getUserMedia, which MiniBrowser leaves off unless told.
        options.add_argument("--enable-media-stream=true")
        # Started at a higher priority, which its processes and threads
        # inherit. On a desktop WebKit has its audio thread made real-time
        # (RealtimeKit), which the test machine lacks; at the priority of the
        # rest of a busy run, its output went silent at a new output's first
        # tone while the page's audio went on (2 of 12 runs of the Audio
        # program beside four busy loops).
        own = os.getpriority(os.PRIO_PROCESS, 0)
        try:
            os.setpriority(os.PRIO_PROCESS, 0, own - 5)
        except PermissionError:
            pass  # not root: at the run's own priority
        try:
            super().__init__(webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options))
        finally:
            os.setpriority(os.PRIO_PROCESS, 0, own)

    def set_viewport(self, width, height, mobile=False):
        # The window's frame and toolbar take a fixed part of its size, and
        # the toolbar keeps it from getting narrower than its own width.
        self.driver.set_window_size(width, height)
        for _ in range(3):
            inner = self.driver.execute_script("return [window.innerWidth, window.innerHeight]")
            if inner == [width, height]:
                return
            if inner[0] > width:
                self.narrowest_width = max(self.narrowest_width, inner[0])
            size = self.driver.get_window_size()
            self.driver.set_window_size(size["width"] + width - inner[0], size["height"] + height - inner[1])

    def tap(self, x, y):
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        from selenium.webdriver.common.actions.pointer_input import PointerInput
        from selenium.webdriver.common.actions import interaction
        actions = ActionBuilder(self.driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
        actions.pointer_action.move_to_location(round(x), round(y)).pointer_down().pointer_up()
        actions.perform()


class _Element:
    """An element of the Firefox page, by CSS selector."""

    def __init__(self, browser, selector):
        self.browser, self.selector = browser, selector

    def click(self):
        self.browser.command("click", selector=self.selector)

    @property
    def text(self):
        return self.browser.execute_script("return document.querySelector(arguments[0]).innerText", self.selector)

    def get_attribute(self, name):
        # As Selenium's: the property where there is one, else the attribute.
        return self.browser.execute_script(
            "const e = document.querySelector(arguments[0]);"
            "return arguments[1] in e ? e[arguments[1]] : e.getAttribute(arguments[1])", self.selector, name)

    def is_displayed(self):
        return self.browser.execute_script(
            "const e = document.querySelector(arguments[0]); const r = e.getBoundingClientRect();"
            "return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden'", self.selector)

    def find_element(self, by, value):
        return self.browser.find_element(by, value, within=self.selector)


class Firefox(Browser):
    """Debian's Firefox ESR under the test X server, with a profile of its
    own, playing to the test sound server, driven over WebDriver BiDi by
    puppeteer-core (tests/web/firefox_driver.js): Debian has no geckodriver."""
    name = "firefox"
    keys_press_buttons = False
    keys_press_buttons_not = ("Firefox ESR 153 over WebDriver BiDi delivers Space and Enter to the focused button "
                              "(keydown, keypress, keyup) but never presses it, nor any page's button, while its "
                              "document reports no focus; X's own key events do not reach it either")

    def __init__(self, headless=False):
        if not node_modules:
            raise RuntimeError("Firefox needs puppeteer-core: pass --node-modules")
        profile = temporary_folder("fretloom-web-profile.")
        self.process = subprocess.Popen(
            ["node", str(Path(__file__).with_name("firefox_driver.js")), f"{node_modules}/puppeteer-core", profile],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=dict(os.environ, HOME=profile))
        self.command_timeout = 60
        try:
            self._answer()
        except BaseException:
            # The driver ends its Firefox and itself after saying why.
            self.process.stdin.close()
            self.process.wait(timeout=30)
            raise

    def _answer(self):
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("Firefox's driver ended")
        answer = json.loads(line)
        if "error" in answer:
            raise RuntimeError(answer["error"])
        return answer.get("value")

    def command(self, op, **args):
        self.process.stdin.write(json.dumps({"op": op, **args}) + "\n")
        self.process.stdin.flush()
        return self._answer()

    def get(self, url):
        self.command("get", url=url)

    def refresh(self):
        self.command("refresh")

    @property
    def title(self):
        return self.command("title")

    def execute_script(self, script, *args):
        return self.command("execute", script=script, args=list(args), **{"async": False})

    def execute_async_script(self, script, *args):
        return self.command("execute", script=script, args=list(args), **{"async": True})

    def _selector(self, by, value):
        from selenium.webdriver.common.by import By
        return {By.ID: f"#{value}", By.CSS_SELECTOR: value, By.TAG_NAME: value}[by]

    def find_elements(self, by, value, within=None):
        selector = self._selector(by, value)
        if within:
            selector = f"{within} {selector}"
        found = self.execute_script("return !!document.querySelector(arguments[0])", selector)
        return [_Element(self, selector)] if found else []

    def find_element(self, by, value, within=None):
        found = self.find_elements(by, value, within)
        if not found:
            raise LookupError(f"no element {value}")
        return found[0]

    def get_screenshot_as_png(self):
        import base64
        return base64.b64decode(self.command("screenshot"))

    def set_viewport(self, width, height, mobile=False):
        self.command("viewport", width=width, height=height)

    def tap(self, x, y):
        self.command("tap", x=x, y=y)

    def send_keys(self, *keys):
        self.command("keys", keys=list(keys))

    def press(self, x, y):
        self.command("mouse", x=x, y=y, down=True)

    def release(self, x, y):
        self.command("mouse", x=x, y=y, down=False)

    def fresh_page(self):
        self.command("fresh")

    def quit(self):
        if self.process.poll() is None:
            try:
                self.command("quit")
            except RuntimeError:
                pass
            self.process.stdin.close()
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


_display = None


def display():
    """An X server of this test program's own (Xvfb, as the test services
    start), made the display of every browser it starts: the keyboard focus
    goes to one window of a display, and a browser of a program run beside
    this one took it, so that Space reached no button now and then."""
    global _display
    if _display is None:
        read, write = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)

        def stop():
            server.terminate()
            server.wait()
        atexit.register(stop)
        _display = f":{number.decode().strip()}"
        os.environ["DISPLAY"] = _display
    return _display


def browser(engine, headless=False):
    """A browser of the engine on this program's own X server, playing to
    the test sound server, with a profile of its own. Only Chromium runs
    headless (axe-core's and Lighthouse's runs); the others show their window."""
    display()
    return {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}[engine](
        **({"headless": headless} if engine == "chromium" else {}))


def chromium(headless=False):
    return Chromium(headless)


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
    driver.set_viewport(width, height, mobile)


def open_tuner(driver, url):
    driver.get(url)
    wait_until(lambda: driver.execute_script("return document.documentElement?.dataset.ready === 'true'"),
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

@functools.lru_cache()
def sink():
    """A null sink of this test program's own on the test sound server, made
    every browser's output (PULSE_SINK, which libpulse reads for the default
    device, is inherited by the browsers this program starts), so that tests
    in several programs run side by side, each hearing only its own."""
    name = f"fretloom_web_{os.getpid()}"
    _load_module("module-null-sink", f"sink_name={name}", "rate=44100", "channels=2")
    os.environ["PULSE_SINK"] = name
    return name


def _load_module(*arguments):
    """Loads a module into the test sound server until this program ends."""
    module = subprocess.run(["pactl", "load-module", *arguments], check=True, capture_output=True,
                            text=True).stdout.strip()
    atexit.register(subprocess.run, ["pactl", "unload-module", module], check=False)
    return module


MICROPHONE_RATE = 48000


@functools.lru_cache()
def microphone():
    """A microphone of this test program's own: a second null sink, into
    which the tests play what the player plays (play_into_microphone), and a
    source remapped over its monitor (Chromium offers no monitor as a
    microphone), made every browser's default source: the server's default,
    which Firefox and WebKit open by its name, and PULSE_SOURCE, which
    libpulse reads for Chromium, as PULSE_SINK for sink(). The default is the
    server's, so one test program at a time may listen (the CTest resource
    lock `microphone`). What the browser plays to sink() reaches it too, a
    little late, as a speaker's sound reaches a microphone in the room.
    Returns the source's name; everything is unloaded when the program ends
    (atexit runs the unloads last loaded first)."""
    name = f"fretloom_mic_{os.getpid()}"
    _load_module("module-null-sink", f"sink_name={name}", f"rate={MICROPHONE_RATE}", "channels=1")
    source = f"{name}_in"
    _load_module("module-remap-source", f"master={name}.monitor", f"source_name={source}", "channels=1",
                 "source_properties=device.description=Fretloom_test_microphone")
    _load_module("module-loopback", f"source={sink()}.monitor", f"sink={name}", "latency_msec=40",
                 "source_dont_move=true", "sink_dont_move=true")
    subprocess.run(["pactl", "set-default-source", source], check=True)
    os.environ["PULSE_SOURCE"] = source
    return source


def microphone_sink():
    """The sink whose sound the microphone hears."""
    return microphone()[:-len("_in")]


def play_into_microphone(path):
    """Plays a sound file into the microphone, as a player plays a string; waits until it has played.
    At a low latency: at paplay's own (two seconds) the null sink woke seldom
    and its monitor handed the browsers their microphone in bursts, which
    Firefox and WebKit met by dropping or repeating a few milliseconds now and
    then. A 440 Hz tone read up to 9 cents flat over half a second there, and
    none at 20 ms."""
    subprocess.run(["paplay", f"--device={microphone_sink()}", "--latency-msec=20", str(path)], check=True,
                   timeout=60)


def microphone_readers():
    """How many streams read the microphone now: a browser that listens holds one."""
    sources = subprocess.run(["pactl", "list", "short", "sources"], check=True, capture_output=True,
                             text=True).stdout
    index = next(line.split("\t")[0] for line in sources.splitlines() if line.split("\t")[1] == microphone())
    outputs = subprocess.run(["pactl", "list", "short", "source-outputs"], check=True, capture_output=True,
                             text=True).stdout
    return sum(1 for line in outputs.splitlines() if line.split("\t")[1] == index)


class SinkRecorder:
    """Records the test sound server's null sink monitor (or `device`), mono
    44.1 kHz, from construction until stop()."""

    def __init__(self, device=None):
        self.samples = bytearray()
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            ["parec", f"--device={device or sink() + '.monitor'}", "--rate=44100", "--channels=1",
             "--format=s16le", "--latency-msec=5", "--raw"], stdout=subprocess.PIPE)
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
                self.received()

    def received(self):
        """Called with the lock held after each chunk; a subclass may note it."""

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
        self.process.stdout.close()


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


def described(windows):
    """A classification told briefly for a failure: each run of equal windows
    as `value×count` (None for silence, -1 for a mix)."""
    lengths = ((value, len(list(run))) for value, run in itertools.groupby(windows))
    return "[" + ", ".join(f"{value}×{n}" if n > 1 else str(value) for value, n in lengths) + "]"


def is_silent(samples):
    return all(-64 <= v <= 64 for v in samples)
