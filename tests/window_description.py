#!/usr/bin/python3
"""The window as the build describes it (window.json, which tools/describe-window
writes from the layout table and the string catalogue): what the Python tests
of every window expect, read from one place.

Run as a program, it checks the description against the texts a guitarist
reads, written out here: the one place the Python tests keep them.

    window_description.py WINDOW_JSON [unittest arguments]
"""
import json
import sys
import unittest
from pathlib import Path


class WindowDescription:
    """window.json, with the look-ups the tests make. A name or string it does
    not have is an error: a test must not pass by checking nothing."""

    def __init__(self, path):
        self.data = json.loads(Path(path).read_text())
        self.form = self.data["form"]
        self.title = self.form["title"]
        self.twips_per_pixel = self.data["twipsPerPixel"]
        self.staff_picture = (self.data["staffPicture"]["width"], self.data["staffPicture"]["height"])
        self.intro_tip = self.data["introTip"]
        self.controls = self.data["controls"]
        self.strings = self.data["strings"]
        self._by_name = {c["name"]: c for c in self.controls}
        if len(self._by_name) != len(self.controls) or not self.controls:
            raise ValueError(f"{path}: no controls, or two of one name")
        if [s["number"] for s in self.strings] != list(range(1, 7)):
            raise ValueError(f"{path}: the strings are not 1 to 6")

    def control(self, name):
        try:
            return self._by_name[name]
        except KeyError:
            raise KeyError(f"window.json has no control {name}") from None

    def showing(self, shows, string=0):
        """The one control that shows `shows` (of string `string`)."""
        found = [c for c in self.controls if c["shows"] == shows and c["string"] == string]
        if len(found) != 1:
            raise KeyError(f"window.json has {len(found)} controls showing {shows} {string or ''}")
        return found[0]

    def button(self, n):
        return self.showing("Caption", n)["name"]

    def fret_label(self, line):
        return self.showing("Mark", line)["name"]

    @property
    def buttons(self):
        return [self.button(n) for n in range(1, 7)]

    @property
    def fret_labels(self):
        return [self.fret_label(line) for line in range(1, 7)]

    @property
    def captions(self):
        return [s["caption"] for s in self.strings]

    @property
    def tone_files(self):
        return [s["toneFile"] for s in self.strings]

    def string(self, n):
        return self.strings[n - 1]

    def staff_after(self, n):
        """Staff lines 1 to 6 after string n's click: the fret shown, or None."""
        return self.string(n)["staff"]

    def frets_after(self, n):
        """The lines shown after string n's click: {line: fret text}."""
        return {line: text for line, text in enumerate(self.staff_after(n), 1) if text is not None}

    def box(self, name):
        """A control's box in twips, from its parent's top-left: (left, top, width, height)."""
        return tuple(self.control(name)["box"])

    def parent(self, name):
        return self.control(name)["parent"]

    def focus_order(self):
        """The controls that take the focus, in focus order."""
        return [c["name"] for c in sorted(self.controls, key=lambda c: c["focusIndex"]) if c["takesFocus"]]


# --- the described texts, written out ---

PRESS_ALIKE = "Tune so the strings have the same sound when you press as shown above."


TEXTS = {
    "title": "Fretloom Guitar Tuner",
    "intro": "Click on the button to hear the concert tone and view the tab. ",
    # Per string: caption, tone file, staff lines 1 to 6, tip 1, tip 2.
    "strings": [
        ("E : 1st String", "E3.wav", ["0", "5", None, None, None, None],
         "To tune strings 1 and 2, wrap a finger around the neck of the guitar to the 2nd string and press on "
         "the fifth fret (where the dot is).", PRESS_ALIKE),
        ("B : 2nd String", "B2.wav", [None, "0", "4", None, None, None],
         "To tune strings 2 and 3, wrap a finger around the neck of the guitar to the 3rd string and press on "
         "the fourth fret (before the dot).", PRESS_ALIKE),
        ("G : 3rd String", "G2.wav", [None, None, "0", "5", None, None],
         "To tune strings 3 and 4, wrap a finger around the neck of the guitar to the 4th string and press on "
         "the fifth fret (where the dot is).", PRESS_ALIKE),
        ("D : 4th String", "D.wav", [None, None, None, "0", "5", None],
         "To tune strings 4 and 5, wrap a finger around the neck of the guitar to the 5th string and press on "
         "the fifth fret (where the dot is).", PRESS_ALIKE),
        ("A : 5th String", "A.wav", [None, None, None, None, "0", "5"],
         "To tune strings 5 and 6, wrap a finger around the neck of the guitar to the 6th string and press on "
         "the fifth fret (where the dot is).", PRESS_ALIKE),
        ("E : 6th String", "E.wav", [None, None, None, None, None, "0"],
         "To double check the tuning of the 6th string, make a pincer shape with your strumming hand and play "
         "strings 1 and 6 together.", "They should resound evenly as they are both E notes."),
    ],
}


class DescribedTextsTest(unittest.TestCase):
    """What the tests read from window.json is what the tuner must say."""

    def setUp(self):
        self.window = WindowDescription(DESCRIPTION)

    def test_title_and_intro(self):
        self.assertEqual(self.window.title, TEXTS["title"])
        self.assertEqual(self.window.intro_tip, TEXTS["intro"])
        self.assertEqual(self.window.control(self.window.showing("Tip1")["name"])["text"], TEXTS["intro"])

    def test_each_string_exactly(self):
        for n, (caption, tone, staff, tip1, tip2) in enumerate(TEXTS["strings"], 1):
            with self.subTest(string=n):
                s = self.window.string(n)
                self.assertEqual((s["caption"], s["toneFile"], s["staff"], s["tip1"], s["tip2"]),
                                 (caption, tone, staff, tip1, tip2))
                self.assertEqual(self.window.control(self.window.button(n))["text"], caption)

    def test_a_missing_control_is_an_error(self):
        with self.assertRaises(KeyError):
            self.window.control("Command7")
        with self.assertRaises(KeyError):
            self.window.button(7)


DESCRIPTION = None

if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    DESCRIPTION = sys.argv.pop(1)
    unittest.main(verbosity=2)
