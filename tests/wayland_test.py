#!/usr/bin/python3
"""The real tuner on Wayland, as Qt's Wayland plugin runs it natively.

Runs inside scripts/with-wayland.sh (a private weston) inside
scripts/with-test-services.sh (the sound server). The tuner gets
QT_QPA_PLATFORM=wayland and no DISPLAY, so it cannot fall back to X.

HeadlessWaylandTest, in weston's headless backend: every screen reader check
of accessibility_test.py, then the window's size and looks from weston's
screenshots, and each string button pressed through the accessibility
interface, its step read back and its tone heard from the null sink.

SeatWaylandTest, in weston's X11 backend, whose seat is the test X server's
pointer: a real click on a string button, then one on the close button of
the window's title bar, which must end the program. The headless backend
has no input devices at all, so nothing can close a window there.

    wayland_test.py TUNER WINDOW_JSON PROBE TONE_DIR X11_SCREENSHOT [unittest arguments]

WINDOW_JSON is the window as the build describes it (tools/describe-window).
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

if __name__ == "__main__" and os.environ.get("FRETLOOM_A11Y_SESSION") != "1":
    # A private session bus that goes away with the test, as accessibility_test.py has.
    os.environ["FRETLOOM_A11Y_SESSION"] = "1"
    quiet = ["-W", "ignore::DeprecationWarning", "-W", "ignore::ImportWarning"]
    os.execvp("dbus-run-session",
              ["dbus-run-session", "--", sys.executable, *quiet, os.path.abspath(__file__), *sys.argv[1:]])

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accessibility_test as a11y  # noqa: E402

PROBE = None  # set from the command line
TONE_DIR = None
X11_SCREENSHOT = None

# weston's output, as scripts/with-wayland.sh makes it.
OUTPUT = (1280, 1024)


def client_size():
    """The window's client area in pixels, as the layout table sizes the form."""
    form, per_pixel = a11y.WINDOW.form, a11y.WINDOW.twips_per_pixel
    return int(form["width"] / per_pixel + 0.5), int(form["height"] / per_pixel + 0.5)


def probe(*args):
    return subprocess.run([PROBE, *map(str, args)], check=True, capture_output=True, text=True).stdout.strip()


def leftovers(mark):
    """Processes that carry `mark` in their environment, "pid command line" each."""
    scan = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "marked-processes.sh")
    return subprocess.run([scan, mark], check=True, capture_output=True, text=True).stdout.splitlines()


class WaylandTuner(a11y.TunerAccessibilityTest):
    """The tuner started as accessibility_test.py starts it, but on Wayland."""

    @classmethod
    def setUpClass(cls):
        assert os.environ.get("WAYLAND_DISPLAY"), "run under scripts/with-wayland.sh"
        super().setUpClass()
        global pyatspi
        import pyatspi
        cls.shots = tempfile.TemporaryDirectory(prefix="fretloom-wayland-shots.")
        probe("tones", TONE_DIR)

    @classmethod
    def tearDownClass(cls):
        cls.shots.cleanup()
        super().tearDownClass()

    def tuner_environment(self):
        env = super().tuner_environment()
        env.pop("DISPLAY", None)
        env["QT_QPA_PLATFORM"] = "wayland"
        # As for the X11 end-to-end tests: the real program's exit skips the
        # leak check in a sanitizer build (Qt's own threads can race it); the
        # in-process tests check the program's memory.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        # Anything the tuner starts inherits this, so it is found if it stays.
        self.mark = f"FRETLOOM_WAYLAND_TUNER={uuid.uuid4()}"
        key, value = self.mark.split("=")
        env[key] = value
        return env

    def screenshot(self):
        """weston's whole output as a PNG file."""
        folder = tempfile.mkdtemp(dir=self.shots.name)
        subprocess.run(["weston-screenshooter"], cwd=folder, check=True, timeout=10)
        (name,) = os.listdir(folder)
        return os.path.join(folder, name)

    def find_window(self, shot):
        """The window's frame and client area in a screenshot, (x, y, w, h) each."""
        found = dict((line.split()[0], tuple(map(int, line.split()[1:]))) for line in probe("find", shot).splitlines())
        return found["frame"], found["client"]

    def window_shown(self):
        """A screenshot once the window is on it, and the window's client area there."""
        shot = None

        def painted():
            nonlocal shot
            shot = self.screenshot()
            _, client = self.find_window(shot)
            # Painted once the intro tip or a step's tip is on screen.
            return client[2] > 0 and int(probe("coloured", shot, *client)) > 1000

        self.assertTrue(a11y.eventually(painted, 10.0), "the window never showed on weston's output")
        return shot, self.find_window(shot)[1]


class HeadlessWaylandTest(WaylandTuner):
    def test_the_window_opens_at_its_size(self):
        shot, client = self.window_shown()
        width, height = client_size()
        self.assertEqual(client[2:], (width, height))
        frame, _ = self.find_window(shot)
        self.assertTrue(frame[0] <= client[0] and frame[1] <= client[1] and
                        client[0] + width <= frame[0] + frame[2] and client[1] + height <= frame[1] + frame[3],
                        f"the client area {client} is not inside the window {frame}")
        extents = self.window.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        self.assertEqual((extents.width, extents.height), (width, height))

    def test_each_string_button_plays_its_string_and_shows_its_step(self):
        recording = os.path.join(self.shots.name, "sink.raw")
        with open(recording, "wb") as out:
            parec = subprocess.Popen(["parec", "--device=@DEFAULT_MONITOR@", "--raw", "--format=s16le",
                                      "--rate=44100", "--channels=1", "--latency-msec=10"], stdout=out)
        try:
            self.assertTrue(a11y.eventually(lambda: os.path.getsize(recording) > 0, 5.0), "parec records nothing")
            for n, caption in enumerate(a11y.WINDOW.captions, 1):
                self.press(caption)
                self.assertTrue(a11y.eventually(lambda: self.shown_frets() == a11y.WINDOW.frets_after(n)),
                                f"after {caption}: {self.shown_frets()}")
                string = a11y.WINDOW.string(n)
                self.assertEqual([t.name for t in self.tips()], [string["tip1"], string["tip2"]])
                self.check_frets_on_screen(caption)
                time.sleep(0.5)
            time.sleep(1.0)
        finally:
            parec.terminate()
            parec.wait()
        self.assertEqual(probe("runs", recording), "1 2 3 4 5 6")
        self.assertIsNone(self.tuner.poll())

    def check_frets_on_screen(self, caption):
        """The digits the screen reader reads are the ones on screen, and no others."""
        boxes = []
        for label in self.fret_labels():
            if a11y.showing(label):
                e = label.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
                boxes.append((e.x, e.y, e.width, e.height))
        (staff,) = [n for n in self.window if n is not None and n.getRole() == pyatspi.ROLE_IMAGE]
        e = staff.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        staff_box = (e.x, e.y, e.width, e.height)
        seen = None

        def on_screen():
            # The labels change at once; the screen follows with the next frame.
            nonlocal seen
            shot, client = self.window_shown()

            def at(box):
                return (client[0] + box[0], client[1] + box[1], box[2], box[3])

            digits = [int(probe("coloured", shot, *at(box))) for box in boxes]
            on_staff = int(probe("coloured", shot, *at(staff_box)))
            in_labels = int(probe("coloured", shot, *[v for box in boxes for v in at(box)]))
            seen = (digits, on_staff, in_labels)
            return all(d > 20 for d in digits) and on_staff == in_labels

        self.assertTrue(a11y.eventually(on_screen, 5.0),
                        f"after {caption}: coloured pixels in the shown labels {boxes}, on the staff and "
                        f"in the labels together: {seen}; the staff must show the labels' digits and nothing else")

    def test_the_window_looks_as_it_does_on_x11(self):
        # The README's picture: the X11 window after "B : 2nd String".
        self.press(a11y.WINDOW.string(2)["caption"])
        self.assertTrue(a11y.eventually(lambda: self.shown_frets() == a11y.WINDOW.frets_after(2)))
        seen = None

        def alike():
            nonlocal seen
            shot, client = self.window_shown()
            seen = tuple(map(int, probe("differ", shot, client[0], client[1], X11_SCREENSHOT).split()))
            return seen[0] == 0

        # The same Qt draws both, to the pixel: a digit or a line of text
        # out of place is a few dozen pixels.
        self.assertTrue(a11y.eventually(alike, 5.0), f"{seen[0]} of {seen[1]} pixels differ from the X11 window")


class SeatWaylandTest(WaylandTuner):
    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.x_display)
        subprocess.run(["xdotool", *map(str, args)], env=env, check=True, timeout=10)

    def move(self, x, y):
        self.xdotool("mousemove", "--window", os.environ["FRETLOOM_WESTON_X11_WINDOW"], x, y)

    @staticmethod
    def desktop_corner(frame):
        """The corner of weston's output farthest from the window."""
        corners = [(x, y) for x in (0, OUTPUT[0] - 1) for y in (0, OUTPUT[1] - 1)]
        middle = (frame[0] + frame[2] // 2, frame[1] + frame[3] // 2)
        return max(corners, key=lambda c: (c[0] - middle[0]) ** 2 + (c[1] - middle[1]) ** 2)

    def click_until(self, box, frame, done, what):
        """Real clicks in the middle of `box` (of weston's output) until `done()`.

        weston forgets to whom the pointer belongs when a screenshot is taken,
        and sends moves within the same window nowhere: each click comes from
        the corner of the desktop farthest from the window's `frame` (the
        window takes input a little beyond its frame), which enters the window
        afresh. Whether the click arrived is judged by its outcome alone, so a
        lost one is sent again rather than taken as the program's failure."""
        x, y = box[0] + box[2] // 2, box[1] + box[3] // 2
        desktop = self.desktop_corner(frame)

        def attempt():
            self.move(*desktop)
            self.move(x, y)
            self.xdotool("click", 1)
            return a11y.eventually(done, 2.0)

        self.assertTrue(a11y.eventually(attempt, 15.0), f"{what} after clicks at {(x, y)}")

    def setUp(self):
        self.x_display = os.environ.get("DISPLAY")
        self.assertTrue(self.x_display and os.environ.get("FRETLOOM_WESTON_X11_WINDOW"),
                        "run under scripts/with-wayland.sh --seat")
        super().setUp()

    def test_the_close_button_ends_the_program(self):
        shot, client = self.window_shown()
        frame, _ = self.find_window(shot)
        e = self.buttons()[0].queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        self.click_until((client[0] + e.x, client[1] + e.y, e.width, e.height), frame,
                         lambda: self.shown_frets() == a11y.WINDOW.frets_after(1),
                         f"no step of the 1st string: {self.shown_frets()}")

        # The close button's cross is the last glyph of the title bar, at its
        # right end; the frame's rounded corner, dark where the desktop shows
        # through, is left out. The pointer waits on the desktop, out of the picture.
        self.move(*self.desktop_corner(frame))
        shot = self.screenshot()
        frame, client = self.find_window(shot)
        title = (frame[0] + frame[2] - 28, frame[1] + 4, 24, client[1] - frame[1] - 4)
        self.assertGreater(title[3], 0, "the window has no title bar")
        cross = tuple(map(int, probe("dark", shot, *title).split()))
        # Qt's own decoration draws a cross of 10 by 10 pixels.
        self.assertTrue(all(6 <= side <= 16 for side in cross[2:]), f"no close button in the title bar {title}: {cross}")
        self.click_until(cross, frame, lambda: self.tuner.poll() is not None, "the program did not end")
        self.assertEqual(self.tuner.returncode, 0)
        self.assertEqual(leftovers(self.mark), [], "processes the tuner started outlived it")


if __name__ == "__main__":
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    a11y.TUNER, window_json, PROBE, TONE_DIR, X11_SCREENSHOT = sys.argv[1:6]
    a11y.WINDOW = a11y.WindowDescription(window_json)
    del sys.argv[1:6]
    unittest.main(verbosity=2)
