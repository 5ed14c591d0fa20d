#!/usr/bin/python3
"""The real tuner as a screen reader meets it, through AT-SPI.

Runs the way a desktop session does: a session bus of its own (the script
re-runs itself under dbus-run-session), the accessibility bus launcher on
it, and accessibility switched on through org.a11y.Status before the tuner
starts. Needs an X server (scripts/with-test-services.sh); the tones may be
missing: a silent tuner reads the same.

    accessibility_test.py TUNER_EXECUTABLE WINDOW_JSON [unittest arguments]

WINDOW_JSON is the window as the build describes it (tools/describe-window):
the captions, tips and steps expected come from there.
"""
import os
import signal
import subprocess
import sys
import time
import unittest

if __name__ == "__main__" and os.environ.get("FRETLOOM_A11Y_SESSION") != "1":
    # A private session bus that goes away with the test.
    os.environ["FRETLOOM_A11Y_SESSION"] = "1"
    script = os.path.abspath(__file__)
    # pyatspi calls libatspi functions that are deprecated but still the ones it has.
    quiet = ["-W", "ignore::DeprecationWarning", "-W", "ignore::ImportWarning"]
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *quiet, script, *sys.argv[1:]])

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from window_description import WindowDescription  # noqa: E402

TUNER = None  # set from the command line
WINDOW = None  # what the window shows, from window.json (set from the command line)


def pump(seconds=0.0):
    """Lets queued AT-SPI replies and events through, for at least `seconds`."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


# How many times slower than a plain build the program runs (a sanitizer build
# says so; scripts/sanitizers.sh): every wait on it is stretched as much.
TIME_SCALE = max(1.0, float(os.environ.get("FRETLOOM_TIME_SCALE", "1")))


def eventually(check, limit=5.0):
    """Waits up to `limit` seconds, stretched by TIME_SCALE, for `check()` to be true; returns its last value."""
    end = time.monotonic() + limit * TIME_SCALE
    while True:
        pump()
        result = check()
        if result or time.monotonic() >= end:
            return result
        time.sleep(0.05)


def call_session_bus(bus, name, path, interface, method, args):
    return bus.call_sync(name, path, interface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()


class AccessibilityBus:
    """The accessibility bus as a desktop session starts it, switched on."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        if not eventually(lambda: self._has_owner("org.a11y.Bus"), 10.0):
            self.stop()
            raise RuntimeError("the accessibility bus launcher did not come up")
        self._set_status("IsEnabled", True)

    def _has_owner(self, name):
        return call_session_bus(self.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameHasOwner", GLib.Variant("(s)", (name,)))[0]

    def _set_status(self, prop, value):
        call_session_bus(self.bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                         GLib.Variant("(ssv)", ("org.a11y.Status", prop, GLib.Variant("b", value))))

    def status(self, prop):
        return call_session_bus(self.bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                "Get", GLib.Variant("(ss)", ("org.a11y.Status", prop)))[0]

    def stop(self):
        # SIGTERM, not SIGKILL: the launcher then takes its bus daemon down with it.
        if self.launcher.poll() is None:
            self.launcher.send_signal(signal.SIGTERM)
            try:
                self.launcher.wait(5)
            except subprocess.TimeoutExpired:
                self.launcher.kill()
                self.launcher.wait()


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def top(node):
    return node.queryComponent().getExtents(pyatspi.WINDOW_COORDS).y


def showing(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


class TunerAccessibilityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.a11y = AccessibilityBus()
        # Only now: libatspi finds the accessibility bus through the launcher.
        global pyatspi
        import pyatspi
        cls.inserts = []
        cls.listener = lambda event: cls.inserts.append(
            (event.source, event.detail1, event.detail2, event.any_data))
        pyatspi.Registry.registerEventListener(cls.listener, "object:text-changed:insert")

    @classmethod
    def tearDownClass(cls):
        pyatspi.Registry.deregisterEventListener(cls.listener, "object:text-changed:insert")
        cls.a11y.stop()

    def setUp(self):
        self.assertTrue(self.a11y.status("IsEnabled"))
        self.tuner = subprocess.Popen([TUNER], env=self.tuner_environment())
        self.addCleanup(self._stop_tuner)
        self.app = eventually(self._find_application, 15.0)
        self.assertIsNotNone(self.app, "the tuner never appeared on the accessibility bus")
        self.window = eventually(lambda: next((c for c in self.app if c is not None), None))
        self.assertIsNotNone(self.window)
        self.assertEqual(self.window.name, WINDOW.title)
        self.inserts.clear()

    def tuner_environment(self):
        env = dict(os.environ)
        # The tuner must learn from the desktop that it is being read, as it would for real.
        env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        env.pop("QT_ACCESSIBILITY", None)
        return env

    def _stop_tuner(self):
        self.tuner.kill()
        self.tuner.wait()

    def _find_application(self):
        self.assertIsNone(self.tuner.poll(), "the tuner exited")
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.tuner.pid:
                return app
        return None

    def buttons(self):
        return [n for n in descendants(self.window) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]

    def tips(self):
        """The tip lines, top to bottom: the window's own labels, not the staff's."""
        labels = [n for n in self.window if n is not None and n.getRole() == pyatspi.ROLE_LABEL]
        return sorted(labels, key=top)

    def fret_labels(self):
        """The staff's labels in reading order: line 1 to line 6."""
        staves = [n for n in self.window if n is not None and n.getRole() == pyatspi.ROLE_IMAGE]
        self.assertEqual(len(staves), 1)
        return [n for n in staves[0] if n is not None and n.getRole() == pyatspi.ROLE_LABEL]

    def press(self, caption):
        button = next(b for b in self.buttons() if b.name == caption)
        action = button.queryAction()
        names = [action.getName(i).lower() for i in range(action.nActions)]
        index = next((i for i, name in enumerate(names) if name in ("press", "click")), None)
        self.assertIsNotNone(index, f"{caption} offers no press action, only {names}")
        self.assertTrue(action.doAction(index))

    def shown_frets(self):
        shown = {line: label for line, label in enumerate(self.fret_labels(), 1) if showing(label)}
        tops = [top(label) for label in shown.values()]
        self.assertEqual(tops, sorted(tops), "the staff lines are not read top to bottom")
        return {line: label.name for line, label in shown.items()}

    def test_the_six_string_buttons_are_push_buttons_named_by_their_captions(self):
        buttons = self.buttons()
        self.assertEqual([b.name for b in buttons], WINDOW.captions)
        self.assertEqual(sorted(buttons, key=top), buttons, "the reading order is not the order on screen")
        for button in buttons:
            self.assertEqual(button.getRoleName(), "push button")
            self.assertTrue(showing(button), button.name)

    def test_the_intro_tip_is_read_at_start_and_no_fret_shows(self):
        tip, tip2 = self.tips()
        self.assertEqual(tip.name, WINDOW.intro_tip)
        self.assertEqual(tip.queryText().getText(0, -1), WINDOW.intro_tip)
        self.assertEqual(tip2.name, WINDOW.showing("Tip2")["text"])
        self.assertEqual(len(self.fret_labels()), 6)
        self.assertEqual(self.shown_frets(), {})

    def test_pressing_a_string_button_shows_its_frets_and_tips(self):
        # Every string, each tip exactly; then one again, so a step that
        # merely left the last one's labels alone would show.
        for n in list(range(1, 7)) + [2]:
            with self.subTest(string=n):
                string = WINDOW.string(n)
                self.press(string["caption"])
                expected = [string["tip1"], string["tip2"]]
                self.assertTrue(eventually(lambda: [t.name for t in self.tips()] == expected),
                                [t.name for t in self.tips()])
                self.assertEqual(self.shown_frets(), WINDOW.frets_after(n))
        self.assertIsNone(self.tuner.poll())

    def test_a_new_tip_is_announced_as_inserted_text(self):
        tip, tip2 = self.tips()
        g = WINDOW.string(3)
        self.press(g["caption"])

        def announced(source, text):
            return any(s == source and start == 0 and length == len(text) and data == text
                       for s, start, length, data in self.inserts)

        self.assertTrue(eventually(lambda: announced(tip, g["tip1"]) and announced(tip2, g["tip2"])),
                        [(s.name, data) for s, _, _, data in self.inserts])
        self.assertFalse(announced(tip, WINDOW.intro_tip), "the old tip was announced as new")
        # What was announced is what the screen reader then reads.
        self.assertEqual(tip.queryText().getText(0, -1), g["tip1"])
        self.assertEqual(tip2.queryText().getText(0, -1), g["tip2"])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    TUNER = sys.argv.pop(1)
    WINDOW = WindowDescription(sys.argv.pop(1))
    unittest.main(verbosity=2)
