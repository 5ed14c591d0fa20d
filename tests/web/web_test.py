#!/usr/bin/python3
"""The tuner in a real browser (Debian's Chromium, Firefox ESR or WebKitGTK)
under the test X server, playing to the test sound server's null sink, which
the tests record.

    web_test.py --engine ENGINE --dist SITE --tones REFERENCE_TONES --window WINDOW_JSON
                [--node-modules DIR] [unittest arguments]

Run inside scripts/with-test-services.sh. Each test serves its own copy of the
site from the loopback with test tones (a sine per string that turns to a
common late pitch after its opening), so what is heard tells the strings
apart and shows a restart. What the page must show (its controls, their
boxes, each string's step) comes from WINDOW_JSON, the build's description of
the window (tools/describe-window).
"""
import argparse
import base64
import hashlib
import io
import json
import math
import re
import subprocess
import sys
import time
import unittest
import wave
from pathlib import Path

import numpy
from PIL import Image
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import support
from support import (STRING_PITCHES, SinkRecorder, SiteServer, classify, described, is_silent, open_tuner, rect,
                     runs, set_viewport, site_copy, view, wait_until)

ARGS = None  # from the command line
LATE = len(STRING_PITCHES)  # index of the late pitch among the candidates

WINDOW = None  # the window as the build describes it (window.json), from the command line


# The top rows of the six staff lines in the staff picture.
STAFF_LINE_ROWS = [78, 107, 135, 163, 192, 220]


def expected_view(n):
    string = WINDOW.string(n)
    return {"marks": string["staff"], "tip1": string["tip1"], "tip2": string["tip2"]}


def pixels(twips):
    """A length of the table in CSS pixels, unrounded, as the desktop page lays it out."""
    return twips / WINDOW.twips_per_pixel


def button(n):
    return WINDOW.button(n)


# The browsers of this test program, by whether headless; each test gets a
# page of its own (see Browser.fresh_page) on an origin of its own. A
# browser's start costs more processor time than most tests (Firefox 7.5 s,
# Chromium 4 s), and the suite shares two processors with the rest of the run.
_browsers = {}


def quit_browsers():
    while _browsers:
        _browsers.popitem()[1].quit()


tearDownModule = quit_browsers


class BrowserTest(unittest.TestCase):
    """A site server and a sink recorder for each test, in a browser of the
    engine under test that the test program's tests share."""
    headless = False
    tones = "test"

    def change_site(self, folder):
        pass

    def setUp(self):
        self.site = site_copy(ARGS.dist, self.tones, self.change_site)
        self.server = SiteServer(self.site)
        self.addCleanup(self.server.stop)
        self.recorder = SinkRecorder()
        self.addCleanup(self.recorder.stop)
        headless = self.headless and ARGS.engine == "chromium"
        if headless not in _browsers:
            # One at a time: groups of one kind follow each other.
            quit_browsers()
            _browsers[headless] = support.browser(ARGS.engine, headless)
        self.driver = _browsers[headless]
        # First of the cleanups: the page goes (and its tone with it) while
        # its server and this test's recording are still there.
        self.addCleanup(self.leave_page, headless)

    def leave_page(self, headless):
        if self.driver.shared:
            try:
                self.driver.fresh_page()
                return
            except Exception:
                # A browser a test left broken is not handed to the next.
                del _browsers[headless]
                try:
                    self.driver.quit()
                except Exception:
                    pass
                raise
        del _browsers[headless]
        self.driver.quit()

    def serve_with_script_first(self, script, tones="test"):
        """A copy of the site whose page runs `script` first, ahead of its own
        scripts and its policy, served on an origin of its own (no worker of
        an earlier copy serves its page); its URL. Every engine runs it, as
        only Chromium lets a test put a script ahead of a page's."""
        def add(folder):
            page = folder / "index.html"
            page.write_text(page.read_text().replace("<head>", f"<head><script>{script}</script>", 1))
        server = SiteServer(site_copy(ARGS.dist, tones, add))
        self.addCleanup(server.stop)
        return server.url

    def needs_devtools(self, what):
        """Skips the rest of a test in engines that give a test no DevTools."""
        if not self.driver.devtools:
            self.skipTest(f"{what} only through DevTools, which {self.driver.name} does not offer a test")

    # --- doing ---

    def click(self, n):
        """A mouse click on string n's button; the recording's position just before it."""
        start = self.recorder.count()
        self.driver.find_element(By.ID, button(n)).click()
        return start

    def reload_offline(self):
        """The page loaded again with the server gone and the network cut."""
        self.server.stop()
        self.driver.go_offline()
        self.driver.refresh()
        open_tuner(self.driver, self.server.url)

    def keys(self, *keys):
        start = self.recorder.count()
        self.driver.send_keys(*keys)
        return start

    # --- hearing ---

    def heard(self, start, pitch_index, timeout=10):
        """Waits until `pitch_index` is heard after `start`; the runs heard by then."""
        return wait_until(lambda: (lambda r: r if pitch_index in r else None)(runs(classify(self.recorder.since(start)))),
                          timeout, lambda: f"pitch {support.CANDIDATES[pitch_index]} Hz at the sink; heard "
                                           f"{self.heard_since(start)}; {self.audio_state()}")

    def heard_since(self, start):
        """What the recording holds after `start`, told briefly, for a failure."""
        return described(classify(self.recorder.since(start)))

    def audio_state(self):
        """The page's sound as it stands, for a failure."""
        try:
            return self.driver.execute_script("""
                const t = FretloomTones;
                return {output: t.context && t.context.state, playing: !!t.source, fade: t.fadeLoaded,
                        decoder: t.decoder && t.decoder.constructor.name, decoded: Object.keys(t.buffers).length,
                        decoding: Object.keys(t.decoded).length, request: t.request};""")
        except Exception as e:
            return f"the page's sound not read: {e}"

    def assert_plays_string(self, start, n):
        """String n's tone is heard after `start`, and from then on no other
        string's: whatever played before is cut off. (What was already on its
        way to the sink when the click came may be heard first.) Returns the
        recording's position where the tone was first heard."""
        heard = self.heard(start, n - 1)
        self.assertEqual(set(heard[heard.index(n - 1):]) - {n - 1, LATE}, set(),
                         f"another tone after string {n}'s: {heard}")
        return start + classify(self.recorder.since(start)).index(n - 1) * int(0.05 * support.RATE)

    def wait_for_silence(self, since, seconds, what, not_before=0):
        """Waits until what was recorded from `since` on ends in `seconds` of
        silence, and the recording holds at least `not_before` samples."""
        span = int(seconds * support.RATE)

        def silent():
            if self.recorder.count() < not_before:
                return False
            samples = self.recorder.since(since)
            return len(samples) >= span and is_silent(samples[-span:])
        wait_until(silent, what=what)

    def assert_cut_off_into_silence(self, start, playing_since, seconds=1.0):
        """After `start`, the tone that has played since `playing_since` is
        heard for well less than its own length (TONE_SECONDS), and silence
        follows for at least `seconds`. Judged by how long the tone sounded,
        not by where it ended: a busy machine's output may stall for a second
        (its tone then goes on where it stopped), which moved even a cut
        tone's end past where the whole tone would have ended."""
        window = int(0.01 * support.RATE)
        own_end = playing_since + int(support.TONE_SECONDS * support.RATE)
        self.wait_for_silence(start, seconds, "the silence after the silent click",
                              not_before=own_end + int(seconds * support.RATE))
        samples = self.recorder.since(playing_since)
        quiet = [is_silent(samples[i:i + window]) for i in range(0, len(samples) - window + 1, window)]
        # The silence begins after the last window that sounds.
        begin = max((i + 1 for i, q in enumerate(quiet) if not q), default=0)
        self.assertGreater(playing_since + begin * window, start - window, "the tone ended before the silent click")
        sounded = quiet[:begin].count(False) * window
        self.assertLess(sounded, int((support.TONE_SECONDS - 0.3) * support.RATE),
                        "the playing tone was not cut off")

    # --- seeing ---

    def system_rgb(self, name):
        """A system colour (Highlight, HighlightText) as this browser gives it."""
        return tuple(int(v) for v in re.findall(r"\d+", self.driver.execute_script(
            "const p = document.createElement('i'); p.style.color = arguments[0]; document.body.append(p);"
            "const c = getComputedStyle(p).color; p.remove(); return c;", name))[:3])

    def highlight_rgb(self):
        return self.system_rgb("Highlight")

    def system_pair_readable(self):
        """Whether the system's pair reads (4.5 to 1); where it does not
        (GTK's theme gives Firefox and WebKit a faint one) the page uses a
        fixed pair."""
        return contrast(self.highlight_rgb(), self.system_rgb("HighlightText")) >= 4.5

    def text_rgb(self):
        """The colour the page draws its texts in."""
        return tuple(int(v) for v in rgb(self.driver.execute_script(
            "return getComputedStyle(document.getElementById(arguments[0])).color", WINDOW.showing("Tip1")["name"])))

    def assert_digits_on_lines(self, marks):
        """From a screenshot: every shown digit is drawn across its own staff
        line in the highlight colour, and no other line has one."""
        # What a click changed is painted by the next frame; some engines
        # (WebKit) shoot what was painted before it.
        self.driver.execute_async_script(
            "requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))")
        shot = Image.open(io.BytesIO(self.driver.get_screenshot_as_png())).convert("RGB")
        staff = WINDOW.showing("Staff")
        left, top, width, _ = rect(self.driver, staff["name"])
        scale = width / pixels(staff["box"][2])
        colour = self.text_rgb()
        for line, mark in enumerate(marks):
            row = top + STAFF_LINE_ROWS[line] * scale
            box = (round(left + 160 * scale), round(row - 6 * scale), round(left + 200 * scale),
                   round(row + 9 * scale))
            digit = sum(1 for pixel in shot.crop(box).getdata()
                        if sum(abs(a - b) for a, b in zip(pixel, colour)) < 90)
            if mark is None:
                self.assertEqual(digit, 0, f"a digit is drawn on staff line {line + 1}")
            else:
                self.assertGreater(digit, 8 * scale, f"no digit drawn across staff line {line + 1}")
                # The line itself goes on behind the digit, to the right of it.
                line_pixel = shot.getpixel((round(left + 260 * scale), round(row + 1 * scale)))
                self.assertLess(max(line_pixel), 100, f"staff line {line + 1} is not drawn")


class DesktopPage(BrowserTest):
    """A desktop-sized window: the form at its described size."""

    def setUp(self):
        super().setUp()
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, self.server.url)

    def test_controls_stand_where_the_layout_table_puts_them(self):
        form_name = WINDOW.form["name"]
        form = rect(self.driver, form_name)
        self.assertEqual(form, [0, 0, pixels(WINDOW.form["width"]), pixels(WINDOW.form["height"])])
        # A fret label has a place only while shown: string n's click shows line n.
        shown = {}
        for n, label in enumerate(WINDOW.fret_labels, 1):
            self.click(n)
            shown[label] = rect(self.driver, label)
        # Every control of the table is on the page, none more.
        self.assertEqual(sorted(self.driver.execute_script(
            "return [...document.querySelectorAll('#' + arguments[0] + ' [id]')].map(e => e.id)", form_name)),
            sorted(c["name"] for c in WINDOW.controls))
        for control in WINDOW.controls:
            name = control["name"]
            with self.subTest(control=name):
                got = shown.get(name) or rect(self.driver, name)
                parent = control["parent"]
                self.assertEqual(self.driver.execute_script(
                    "return document.getElementById(arguments[0]).parentElement.id", name), parent)
                origin = rect(self.driver, parent)
                left, top, width, height = control["box"]
                want = [origin[0] + pixels(left), origin[1] + pixels(top), pixels(width), pixels(height)]
                for g, w in zip(got, want):
                    self.assertAlmostEqual(g, w, delta=0.02, msg=f"{name}: {got} != {want}")
        picture = list(WINDOW.staff_picture)
        self.assertEqual(self.driver.execute_script(
            "const i = document.querySelector('#' + arguments[0] + ' img'); return [i.naturalWidth, i.naturalHeight,"
            " i.getBoundingClientRect().width, i.getBoundingClientRect().height]", WINDOW.showing("Staff")["name"]),
            picture + picture)

    def test_starts_with_the_empty_staff_and_the_introductory_tip(self):
        self.assertEqual(self.driver.title, WINDOW.title)
        self.assertEqual(view(self.driver), {"marks": [None] * 6, "tip1": WINDOW.intro_tip,
                                             "tip2": WINDOW.showing("Tip2")["text"]})
        self.assertEqual([self.driver.find_element(By.ID, b).text for b in WINDOW.buttons], WINDOW.captions)
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"), WINDOW.focus_order()[0])
        self.assert_digits_on_lines([None] * 6)
        # The tones are the service worker's to fetch: the page itself asks for
        # none until a button goes down, so its loading is held up by none.
        self.assertEqual(self.driver.execute_script(
            "return performance.getEntriesByType('resource').filter(e => e.name.includes('/tones/')).length"), 0)

    def test_texts_in_the_highlight_colour_on_the_highlight_text_colour(self):
        names = {shows: WINDOW.showing(shows, string)["name"] for shows, string in (("Tip1", 0), ("Tip2", 0), ("Mark", 1))}
        colours = self.driver.execute_script("""
            const [tip, tip2, fret, form] = arguments;
            const probe = (name) => { const p = document.createElement('i'); p.style.color = name;
                document.body.append(p); const c = getComputedStyle(p).color; p.remove(); return c; };
            const css = (id, what) => getComputedStyle(document.getElementById(id))[what];
            return {highlight: probe('Highlight'), highlightText: probe('HighlightText'),
                    tip: css(tip, 'color'), tip2: css(tip2, 'color'), fret: css(fret, 'color'),
                    tip2Back: css(tip2, 'backgroundColor'), back: css(form, 'backgroundColor') ||
                    getComputedStyle(document.body).backgroundColor, body: getComputedStyle(document.body).backgroundColor,
                    fonts: [tip, tip2, fret].map(id => [css(id, 'fontSize'), css(id, 'fontStyle')])};""",
            names["Tip1"], names["Tip2"], names["Mark"], WINDOW.form["name"])
        self.assertNotEqual(colours["highlight"], colours["highlightText"])
        if self.system_pair_readable():
            text, back = colours["highlight"], colours["highlightText"]
        else:
            # The fixed pair stands in, one colour on one background all the same.
            self.assertEqual(self.driver.find_element(By.TAG_NAME, "html").get_attribute("data-colours"), "fixed")
            text, back = colours["tip"], colours["body"]
            self.assertGreaterEqual(contrast(rgb(text), rgb(back)), 4.5)
        for key in ("tip", "tip2", "fret"):
            self.assertEqual(colours[key], text, key)
        self.assertEqual(colours["tip2Back"], back)
        self.assertEqual(colours["body"], back)
        # The table's points at 96 dots per inch, italic where the table says.
        fonts = [WINDOW.control(names[shows])["font"] for shows in ("Tip1", "Tip2", "Mark")]
        self.assertEqual(colours["fonts"], [[f"{f['points'] * 96 / 72:g}px", "italic" if f["italic"] else "normal"]
                                            for f in fonts])

    def test_each_button_shows_its_step_and_plays_its_tone(self):
        for n in range(1, 7):
            with self.subTest(string=n):
                start = self.click(n)
                self.assertEqual(view(self.driver), expected_view(n))
                self.assert_digits_on_lines(WINDOW.staff_after(n))
                self.assert_plays_string(start, n)

    def test_a_click_cuts_off_the_tone_and_the_same_button_restarts_it(self):
        first = self.click(1)
        self.assert_plays_string(first, 1)
        second = self.click(4)
        self.assert_plays_string(second, 4)
        # Once string 4 is heard, string 1 is never heard again.
        self.heard(second, LATE)
        # The same button again, once its tone has reached its late part:
        # the opening again, so the tone started over.
        # (Judged by a whole opening heard, 0.6 s, not by what was heard
        # when its first window came: on a busy machine the test may look
        # only once the opening has passed.)
        again = self.click(4)
        wait_until(lambda: self.opening_time(again, 3) >= 9,
                   what=lambda: f"string 4's whole opening again; heard {self.heard_since(again)}")

    def opening_windows(self, start, string_index=4):
        """How many windows of a string's opening (string 5's by default) are
        heard after `start`: counted, not taken in a row, as a busy machine's
        audio may break a run with a gap."""
        return classify(self.recorder.since(start)).count(string_index)

    def opening_time(self, start, string_index):
        """As opening_windows, with a short silence between two windows of the
        opening (at most 0.2 s) counted in, as it stands for the opening's
        time: WebKit's output dropped 0.15 s of one now and then. Only where
        no opening was left to play before `start`: a leftover stretched by a
        pause of the output could read as a whole one."""
        heard = classify(self.recorder.since(start))
        at = [i for i, w in enumerate(heard) if w == string_index]
        gaps = sum(b - a - 1 for a, b in zip(at, at[1:])
                   if b - a - 1 <= 4 and all(w is None for w in heard[a + 1:b]))
        return len(at) + gaps

    def test_a_quick_second_click_restarts_the_tone(self):
        first = self.click(5)
        # A third of a second into the opening, the same button again.
        wait_until(lambda: classify(self.recorder.since(first)).count(4) >= 6,
                   what=lambda: f"string 5's opening; heard {self.heard_since(first)}")
        again = self.click(5)
        # The whole opening once more (0.6 s, 12 windows), not what was left of
        # the first (at most 6), however late the click takes effect; on a busy
        # machine a window or two of it may be lost to a split or a gap.
        wait_until(lambda: self.opening_windows(again) >= 9,
                   what=lambda: f"string 5's whole opening again; heard {self.heard_since(again)}")


    def test_space_and_enter_press_the_focused_button(self):
        if not self.driver.keys_press_buttons:
            self.skipTest(self.driver.keys_press_buttons_not)
        focus = WINDOW.focus_order()
        self.assertEqual(focus, WINDOW.buttons)
        # The focus starts on the first button: Space is a click on it.
        start = self.keys(Keys.SPACE)
        wait_until(lambda: view(self.driver) == expected_view(1), what="Space to select string 1")
        self.assert_plays_string(start, 1)
        self.keys(Keys.TAB)
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"), focus[1])
        start = self.keys(Keys.ENTER)
        wait_until(lambda: view(self.driver) == expected_view(2), what="Enter to select string 2")
        self.assert_plays_string(start, 2)

    def test_tab_walks_the_six_buttons_then_listen_and_nothing_else(self):
        focus = WINDOW.focus_order()
        self.assertEqual(focus, WINDOW.buttons)
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"), focus[0])
        order = []
        for _ in range(7):
            self.keys(Keys.TAB)
            order.append(self.driver.execute_script("return document.activeElement.id"))
        # The page's own control, Listen, after the described ones.
        self.assertEqual(order[:6], focus[1:] + ["fretloom-listen-toggle"])
        # After it, the focus leaves the page (to the browser's own
        # controls) or, where the browser has none to take it (WebKitGTK's
        # MiniBrowser), comes round to the first button again.
        self.assertIn(order[6], ("", focus[0]))


class MissingAndBrokenTones(BrowserTest):
    """G2.wav gone, D.wav not a wave file: silence, with the view updated, and
    the next click plays."""

    def change_site(self, folder):
        (folder / "tones" / "G2.wav").unlink()
        (folder / "tones" / "D.wav").write_bytes(b"RIFF\x24\x00\x00\x00WAVEfmt " + bytes(range(200)))

    def setUp(self):
        super().setUp()
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, self.server.url)

    def test_silence_then_the_next_click_plays(self):
        for silent, next_string in ((3, 1), (4, 2)):
            with self.subTest(silent=silent):
                # A playing tone is cut off by the click that has none.
                playing_since = self.assert_plays_string(self.click(next_string), next_string)
                start = self.click(silent)
                self.assertEqual(view(self.driver), expected_view(silent))
                self.assert_cut_off_into_silence(start, playing_since)
                self.assert_plays_string(self.click(next_string), next_string)

    def level_at_cut(self, start, cut):
        """String 1's tone played from `start`, cut off into silence by the
        click at `cut`: its largest sample over the last millisecond before
        the silence, its own full level, whether the output paused in the
        tone's last fifth of a second, and what a failure should tell of the
        end.
        Levels, not steps: a step is steeper at the late pitch than at the
        opening, and a cut that came just after the tone turned to it was
        measured against the opening's (a faded cut, 402 against 0.5 x 781,
        failed in Chromium). A sine's level is the same at any pitch.
        However late the click takes effect on a busy machine, the silence is
        waited for, not a fixed time, which could end inside the tone: half a
        second of it, as a busy machine's output may stutter, its bursts of
        tone apart by a fifth of a second of nothing."""
        self.wait_for_silence(cut, 0.5, "the silence after the cut")
        samples = numpy.asarray(self.recorder.since(start), dtype=float)
        end = int(numpy.flatnonzero(numpy.abs(samples) > 64)[-1]) + 1
        self.assertGreater(end, cut - start, "string 1 was not playing at the cut")
        millisecond = support.RATE // 1000
        # The tone's own level, before its fade: over the last second where
        # it sounded (a busy machine's output may have paused for most of
        # the last fifth of one); its 99th percentile, the sine's peak within
        # a hair, whatever a stray sample does.
        before = numpy.abs(samples[max(0, end - 1000 * millisecond):end - 15 * millisecond])
        own = numpy.percentile(before[before > 64], 99) if numpy.any(before > 64) else 0.0
        last = samples[end - millisecond:end + 1]
        # For a failure: where the end lies, and whether the output stuttered
        # before it (a run of silence inside the tone's last fifth of a second).
        tail = numpy.abs(samples[max(0, end - 200 * millisecond):end]) <= 64
        longest = run = 0
        for quiet in tail:
            run = run + 1 if quiet else 0
            longest = max(longest, run)
        story = (f"a step of {numpy.abs(numpy.diff(last)).max():.0f} at the cut; the tone ended "
                 f"{(end - (cut - start)) / millisecond:.0f} ms after the click; its output "
                 f"{'paused up to %.1f ms' % (longest / millisecond) if longest > millisecond else 'did not pause'}"
                 f" in the fifth of a second before; {self.audio_state()}")
        stuttered = longest > millisecond
        return numpy.abs(last).max(), own, stuttered, story

    def test_a_cut_off_fades_instead_of_clicking(self):
        # A tone cut off mid-wave keeps most of its level to its last
        # millisecond: at 300 Hz that millisecond is a third of a period, so
        # it holds at least sin(0.3 pi) = 81 % of the full level, wherever
        # the cut falls. Faded out over a few milliseconds, it holds a
        # fraction of it (a 5 ms ramp: at most 20 %). Three cuts, at three
        # phases.
        # A steep cut where the output paused just before the end is no
        # measure of the fade: a loaded machine's output (WebKit's, once in a
        # few runs here) dropped a stretch of the timeline, the fade with it,
        # and the tone broke off where the stretch began. Another cut is
        # measured in its place, three at most; a page that does not fade
        # fails all the same, and one whose every cut stutters fails for
        # that. A pause never makes a cut gentler (the tone breaks off
        # mid-wave where it pauses), so a gentle cut counts, paused or not:
        # Firefox on a loaded machine paused 9-54 ms before every cut it
        # faded well. A steep cut whose fade the audio thread reports done
        # was lost on the way out (COUNT_FADES), and counts as a stutter: a
        # page whose fade says so without fading stutters at every cut.
        # An output that drops most of the opening leaves no cut to make
        # in it, and counts as a stutter too: WebKit's, beside the sanitizer
        # stages, played 0.1 s of it, then nothing for 0.45 s, then the late
        # pitch.
        measured, stutters = 0, []
        while measured < 3 and len(stutters) < 3:
            start = self.click(1)
            # A fifth of a second into string 1's opening (0.6 s at 300 Hz).
            heard = wait_until(lambda: (lambda w: (w.count(0) >= 4 or LATE in w) and w)(
                classify(self.recorder.since(start))),
                what=lambda: f"string 1's opening; heard {self.heard_since(start)}")
            if heard.count(0) < 4:
                stutters.append(f"string 1's opening was lost: heard {described(heard)}")
                # Cut off by the silent string, lest the next try hear its end.
                self.wait_for_silence(self.click(3), 0.5, "the silence after a lost opening")
                continue
            fades = self.driver.execute_script(COUNT_FADES)
            at_cut, own, stuttered, story = self.level_at_cut(start, self.click(3))
            self.assertGreater(own, 0.9 * 16383, f"string 1 did not sound before the cut; {story}")
            steep = at_cut >= 0.5 * own
            if steep and not stuttered and self.driver.execute_script("return window.fretloomFades") > fades:
                stuttered = True
                story += "; the audio thread faded it, and the output lost the fade"
            if stuttered and steep:
                stutters.append(f"a level of {at_cut:.0f} in the last millisecond; {story}")
                continue
            self.assertLess(at_cut, 0.5 * own,
                            f"a level of {at_cut:.0f} in the last millisecond, {own:.0f} in the tone; {story}")
            measured += 1
        self.assertEqual(measured, 3, "the output paused before the end of every other cut, lost its fade or lost "
                                      "the opening: " + " | ".join(stutters))


# Counts the cuts whose fade the audio thread reports done: its fade
# worklet says "silent" once the level is down. WebKit's output on a loaded
# machine now and then loses the render quanta that carry it (seen: the
# worklet faded 26 ms of audio after the click and said so, and the
# recording broke off at full level), which no page can prevent.
# A tone that plays before the worklet is loaded (the first, nearly always,
# under WebDriver) fades through a GainNode, which sends no word; but WebKit's
# and Chromium's audio thread writes the level it rendered into the gain's
# value, so a value down to silence before the tone's stop is that fade
# rendered. (WebKit lost it as well: 4 of 90 loaded runs broke off a first
# tone at full level where its fade was due.)
COUNT_FADES = """
    if (!("fretloomFades" in window)) {
      window.fretloomFades = 0;
      const stop = FretloomTones.stop;
      FretloomTones.stop = function () {
        const source = FretloomTones.source;
        stop.apply(this, arguments);
        if (!source) return;
        const port = source.level.port;
        const told = port && port.onmessage;
        if (told) {
          port.onmessage = function (event) {
            if (event.data === "silent") ++window.fretloomFades;
            return told.apply(this, arguments);
          };
        } else if (source.level.gain) {
          const gain = source.level.gain;
          const watch = setInterval(function () {
            if (gain.value < 0.05) ++window.fretloomFades;
            if (gain.value < 0.05 || source.ended) clearInterval(watch);
          }, 2);
          const ended = source.onended;
          source.onended = function () {
            source.ended = true;
            return ended && ended.apply(this, arguments);
          };
        }
      };
    }
    return window.fretloomFades;"""


# Put before the page's own scripts: Web Audio that fails as a browser's may,
# while window.fretloomAudioFails is true (the test clears it to let it work).
FAILING_AUDIO = {
    "no context": """
        const Real = AudioContext;
        window.AudioContext = function (options) {
          if (window.fretloomAudioFails) throw new DOMException('no output', 'NotSupportedError');
          return new Real(options);
        };""",
    "tones that do not decode": """
        const decode = BaseAudioContext.prototype.decodeAudioData;
        BaseAudioContext.prototype.decodeAudioData = function (bytes) {
          return window.fretloomAudioFails ? Promise.reject(new DOMException('bad', 'EncodingError'))
                                           : decode.call(this, bytes);
        };""",
    "an output that stays suspended": """
        const resume = AudioContext.prototype.resume;
        AudioContext.prototype.resume = function () {
          if (!window.fretloomAudioFails) return resume.call(this);
          this.suspend();
          return Promise.reject(new DOMException('refused', 'InvalidStateError'));
        };
        const start = AudioBufferSourceNode.prototype.start;
        AudioBufferSourceNode.prototype.start = function (...args) {
          if (window.fretloomAudioFails) throw new DOMException('suspended', 'InvalidStateError');
          return start.apply(this, args);
        };""",
}


class FailingAudio(BrowserTest):
    """Whatever Web Audio does, every click shows its step; once the audio
    works again, the next click plays."""

    def test_every_click_shows_its_step_then_plays_once_audio_works(self):
        set_viewport(self.driver, 1000, 700)
        for failure, script in FAILING_AUDIO.items():
            with self.subTest(failure=failure):
                open_tuner(self.driver, self.serve_with_script_first("window.fretloomAudioFails = true;" + script))
                start = self.recorder.count()
                for n in (2, 5, 2):
                    self.driver.find_element(By.ID, button(n)).click()
                    self.assertEqual(view(self.driver), expected_view(n))
                self.assertTrue(is_silent(self.recorder.since(start)))
                self.driver.execute_script("window.fretloomAudioFails = false")
                self.assert_plays_string(self.click(6), 6)
                self.assertEqual(view(self.driver), expected_view(6))


    def test_a_click_while_the_idle_output_is_put_to_sleep_plays(self):
        # On a busy machine an output takes a while to be suspended and says
        # it runs meanwhile (seconds, seen in Chromium); here it says so for
        # three seconds after each suspend.
        open_tuner(self.driver, self.serve_with_script_first(SLOW_TO_SLEEP))
        self.assert_plays_string(self.click(1), 1)
        # The tone ends after 3 s; the idle output is put to sleep 1.5 s later.
        wait_until(lambda: self.driver.execute_script("return window.fretloomSleeps > 0"), 15,
                   "the idle output to be put to sleep")
        self.assert_plays_string(self.click(2), 2)


# An output that goes on saying it runs for three seconds after it is told
# to suspend, as a busy browser's does until the suspend is done.
SLOW_TO_SLEEP = """
    window.fretloomSleeps = 0;
    let owner = BaseAudioContext.prototype;
    while (!Object.getOwnPropertyDescriptor(owner, 'state')) owner = Object.getPrototypeOf(owner);
    const state = Object.getOwnPropertyDescriptor(owner, 'state').get;
    Object.defineProperty(owner, 'state', {configurable: true, get() {
      return performance.now() < (this.fretloomRunsUntil || 0) ? 'running' : state.call(this);
    }});
    const suspend = AudioContext.prototype.suspend;
    AudioContext.prototype.suspend = function () {
      window.fretloomSleeps++;
      this.fretloomRunsUntil = performance.now() + 3000;
      return suspend.call(this);
    };"""


class NarrowPage(BrowserTest):
    """A phone: 360 by 740 CSS pixels, touch. WebKitGTK's window cannot get
    that narrow (its toolbar is wider): there the page is as narrow as the
    window allows, which is still the phone's layout."""

    def setUp(self):
        super().setUp()
        set_viewport(self.driver, 360, 740, mobile=True)
        open_tuner(self.driver, self.server.url)

    def tap(self, n):
        # Scrolled, and the scroll drawn: a browser hit-tests a touch where
        # its compositor last drew the page (Firefox's tap once met string 6
        # where string 5 had been, on a loaded machine).
        self.driver.execute_async_script("""
            document.getElementById(arguments[0]).scrollIntoView({block: 'center'});
            requestAnimationFrame(() => requestAnimationFrame(arguments[1]));""", button(n))
        left, top, width, height = rect(self.driver, button(n))
        start = self.recorder.count()
        self.driver.tap(left + width / 2, top + height / 2)
        return start

    def test_laid_out_for_a_thumb(self):
        width = self.driver.execute_script("return document.documentElement.clientWidth")
        self.assertEqual(width, max(360, self.driver.narrowest_width))
        self.assertLessEqual(self.driver.execute_script("return document.documentElement.scrollWidth"), width)
        staff_control = WINDOW.showing("Staff")
        staff = rect(self.driver, staff_control["name"])
        tip, tip2 = rect(self.driver, WINDOW.showing("Tip1")["name"]), rect(self.driver, WINDOW.showing("Tip2")["name"])
        buttons = [rect(self.driver, b) for b in WINDOW.buttons]
        self.assertGreater(staff[2], 300)
        _, _, box_width, box_height = staff_control["box"]
        self.assertAlmostEqual(staff[3], staff[2] * box_height / box_width, delta=1)
        self.assertLessEqual(staff[1] + staff[3], tip[1])
        self.assertLessEqual(tip[1] + tip[3], tip2[1])
        self.assertLessEqual(tip2[1] + tip2[3], buttons[0][1])
        for above, below in zip(buttons, buttons[1:]):
            self.assertLessEqual(above[1] + above[3], below[1])
        for b in buttons + [staff, tip, tip2]:
            self.assertGreaterEqual(b[0], 0)
            self.assertLessEqual(b[0] + b[2], width)
        for b in buttons:
            self.assertGreaterEqual(b[3], 48)

    def test_the_focused_button_is_never_under_the_listen_bar(self):
        # The bar keeps to the screen's foot: the page scrolls a control the
        # keyboard reaches clear of it, at any text size.
        for text_size in ("100%", "200%"):
            with self.subTest(text_size=text_size):
                focus = WINDOW.focus_order()
                self.driver.execute_script("""
                    document.documentElement.style.fontSize = arguments[0];
                    window.scrollTo(0, 0); document.getElementById(arguments[1]).focus();""", text_size, focus[0])
                for i, name in enumerate(focus):
                    if i:
                        self.keys(Keys.TAB)
                    self.assertEqual(self.driver.execute_script("return document.activeElement.id"), name)
                    control, bar = rect(self.driver, name), rect(self.driver, "fretloom-listen")
                    self.assertGreaterEqual(control[1], 0, name)
                    if self.driver.keys_press_buttons:
                        self.assertLessEqual(control[1] + control[3], bar[1] + 0.5, f"{name} is under the bar")
                    else:
                        # Firefox, its document without focus here, scrolls
                        # only a control wholly out of sight.
                        self.assertLess(control[1], bar[1], f"{name} is hidden by the bar")

    def test_a_tap_shows_the_step_on_the_scaled_staff_and_plays(self):
        for n in (3, 6, 1):
            with self.subTest(string=n):
                start = self.tap(n)
                wait_until(lambda: view(self.driver) == expected_view(n),
                           what=lambda: f"a tap to select string {n}; the view: {view(self.driver)}")
                self.driver.execute_script("window.scrollTo(0, 0)")
                self.assert_digits_on_lines(WINDOW.staff_after(n))
                self.assert_plays_string(start, n)


class Offline(BrowserTest):
    """Once visited, the tuner loads and plays with the network gone."""

    def test_reload_and_play_with_no_network(self):
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, self.server.url)
        wait_until(lambda: self.driver.execute_async_script("""
            const done = arguments[0];
            caches.keys().then(names => Promise.all(names.map(n => caches.open(n).then(c => c.keys()))))
                  .then(lists => done(lists.flat().filter(r => r.url.includes('/tones/')).length === 6));"""),
                   what="the tones to be kept")
        self.reload_offline()
        start = self.click(5)
        self.assertEqual(view(self.driver), expected_view(5))
        self.assert_plays_string(start, 5)


KEPT_TONES = """
    const done = arguments[0];
    caches.keys().then(names => Promise.all(names.map(n => caches.open(n).then(c => c.keys()))))
          .then(lists => done(lists.flat().filter(r => r.url.includes('/tones/')).map(r => r.url.split('/').pop())));"""


class Updates(BrowserTest):
    """A returning visitor: the site changes under the same URL."""

    def kept_tones(self):
        return sorted(self.driver.execute_async_script(KEPT_TONES))

    def cache_names(self):
        return self.driver.execute_async_script("caches.keys().then(arguments[0])")

    def cache_of(self, site, url=None):
        """The cache a site's worker at `url` keeps it in, as its sw.js names it."""
        name = re.search(r'const CACHE = PREFIX \+ "([0-9a-f]{64})"', (site / "sw.js").read_text()).group(1)
        return f"{url or self.server.url} fretloom-tuner {name}"

    def test_two_copies_on_one_origin_keep_apart(self):
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, self.server.url)
        wait_until(lambda: len(self.kept_tones()) == 6, what="the tones to be kept")

        # Another build beside it, on the same origin: its worker takes over
        # only its own folder and drops only its own old caches.
        def change(folder):
            page = folder / "index.html"
            page.write_text(page.read_text().replace(WINDOW.intro_tip, "Pick a string: the other copy.", 1))
            support.rehash(folder)
        other = site_copy(ARGS.dist, change=change)
        other_url = self.server.add(other, "/other/")
        open_tuner(self.driver, other_url)
        wait_until(lambda: len(self.kept_tones()) == 12, what="the other copy's tones to be kept")
        self.assertEqual(sorted(self.cache_names()),
                         sorted([self.cache_of(self.site), self.cache_of(other, other_url)]))

        # The first copy still loads and plays from its own cache, offline.
        open_tuner(self.driver, self.server.url)
        self.reload_offline()
        self.assertEqual(view(self.driver)["tip1"], WINDOW.intro_tip)
        start = self.click(2)
        self.assertEqual(view(self.driver), expected_view(2))
        self.assert_plays_string(start, 2)

    def test_the_visitor_is_offered_the_new_build_and_ends_on_it_offline_too(self):
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, self.server.url)
        wait_until(lambda: len(self.kept_tones()) == 6, what="the tones to be kept")
        old_cache = self.cache_names()
        self.assertEqual(old_cache, [self.cache_of(self.site)])

        # Build B: the page's opening tip says something else.
        new_tip = "Pick a string: the new version."

        def change(folder):
            page = folder / "index.html"
            page.write_text(page.read_text().replace(WINDOW.intro_tip, new_tip, 1))
            support.rehash(folder)
        new_site = site_copy(ARGS.dist, change=change)
        self.server.serve(new_site)

        # The visit after: the page is still all of build A, and says a new one is ready.
        self.driver.refresh()
        open_tuner(self.driver, self.server.url)
        notice = wait_until(lambda: self.driver.find_elements(By.ID, "fretloom-update"), what="the notice")[0]
        self.assertIn("new version", notice.text)
        self.assertEqual(view(self.driver)["tip1"], WINDOW.intro_tip)
        self.assertEqual(len(self.cache_names()), 2)
        # One press: the page reloads as build B, whose cache alone remains.
        notice.find_element(By.TAG_NAME, "button").click()
        wait_until(lambda: self.driver.execute_script(
            # Polled through the reload: the document between two has no root.
            "return document.documentElement?.dataset.ready === 'true' && !!document.getElementById(arguments[0])"
            " && document.getElementById(arguments[0]).textContent", WINDOW.showing("Tip1")["name"]) == new_tip,
            what="build B's page")
        open_tuner(self.driver, self.server.url)
        self.assertEqual(self.cache_names(), [self.cache_of(new_site)])
        self.assertNotEqual(self.cache_of(new_site), old_cache[0])
        self.assertEqual(self.driver.find_elements(By.ID, "fretloom-update"), [])

        # Build B with no network.
        wait_until(lambda: len(self.kept_tones()) == 6, what="build B's tones to be kept")
        self.reload_offline()
        self.assertEqual(view(self.driver)["tip1"], new_tip)
        start = self.click(5)
        self.assertEqual(view(self.driver), expected_view(5))
        self.assert_plays_string(start, 5)


class TonesKeptOnceTheyCanBe(BrowserTest):
    """G2.wav answered by the host's HTML page with status 200: never kept as
    a tone; once the real file is there, its click fetches it, plays it and
    keeps it, even while the click before still waits for the page."""

    def change_site(self, folder):
        self.good_tone = (folder / "tones" / "G2.wav").read_bytes()
        (folder / "tones" / "G2.wav").write_text("<!doctype html><title>Not found</title><p>Try the home page.")

    def test_a_page_is_never_kept_as_a_tone_and_the_tone_is_kept_later(self):
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, self.server.url)
        kept = lambda: sorted(self.driver.execute_async_script(KEPT_TONES))
        others = sorted(set(WINDOW.tone_files) - {"G2.wav"})
        wait_until(lambda: kept() == others, what="the five wave files to be kept")
        # Once the page has tried every tone it decodes ahead of a click.
        wait_until(lambda: self.driver.execute_script(
            "const t = FretloomTones; return Object.keys(t.buffers).length === 5 && "
            "Object.keys(t.decoded).length === 5"), what="the five tones to be decoded")
        hold = self.server.hold("G2.wav")
        start = self.click(3)
        self.assertEqual(view(self.driver), expected_view(3))
        wait_until(hold.asked.is_set, what="G2.wav to be asked for")
        (self.site / "tones" / "G2.wav").write_bytes(self.good_tone)
        # The host's page, asked for before the file came, is still on its way.
        again = self.click(3)
        hold.released.set()
        self.assert_plays_string(again, 3)
        self.assertTrue(is_silent(self.recorder.since(start)[:again - start]))
        wait_until(lambda: kept() == sorted(WINDOW.tone_files), what="G2.wav to be kept")


class Accessibility(BrowserTest):
    """axe-core finds nothing, on either layout, before and after a click."""
    headless = True

    def violations(self):
        self.driver.execute_script(Path(ARGS.axe).read_text())
        return self.driver.execute_async_script("""
            const done = arguments[0];
            axe.run(document).then(r => done(r.violations.map(v => v.id + ': ' + v.nodes.map(n => n.target).join(' '))));""")

    def test_axe_finds_no_violation(self):
        for width, height, mobile in ((1000, 700, False), (360, 740, True)):
            with self.subTest(width=width):
                set_viewport(self.driver, width, height, mobile)
                open_tuner(self.driver, self.server.url)
                self.assertEqual(self.violations(), [])
                self.driver.find_element(By.ID, button(2)).click()
                wait_until(lambda: view(self.driver) == expected_view(2), what="string 2's step")
                self.assertEqual(self.violations(), [])

    def test_live_tips_labelled_staff_and_readable_digits(self):
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, self.server.url)
        self.driver.find_element(By.ID, button(3)).click()
        # Only Chromium hands a test its accessibility tree; elsewhere the
        # names the page gives are checked from the page itself, below.
        texts = self.driver.accessibility_texts()
        if texts is not None:
            for fret in WINDOW.frets_after(3).values():
                self.assertIn(fret, texts)
        alt = self.driver.find_element(By.CSS_SELECTOR, f"#{WINDOW.showing('Staff')['name']} img").get_attribute("alt")
        self.assertIn("six lines", alt)
        for tip in (WINDOW.showing("Tip1")["name"], WINDOW.showing("Tip2")["name"]):
            self.assertEqual(self.driver.find_element(By.ID, tip).get_attribute("aria-live"), "polite")


# The level (RMS, of full scale) above which 10 ms of the microphone hold
# sound: the test's microphone is silent but for what is played into it.
SOUND_LEVEL = 0.001

# Put before the page's own scripts in every Listen test: what the meter and
# the live region show, each change in order; how much sound reached the ear;
# any breach of the page's policy; and the page's clock, which a test may
# move on.
LISTEN_WATCH = """
    window.fretloomViolations = [];
    document.addEventListener('securitypolicyviolation',
        (e) => window.fretloomViolations.push(e.violatedDirective + ' ' + e.blockedURI));
    window.fretloomShown = [];
    window.fretloomSaid = [];
    document.addEventListener('DOMContentLoaded', () => {
      const text = (id) => document.getElementById(id).textContent;
      // The needle's place in cents, as its transform says; null while hidden.
      const needle = () => {
        const element = document.getElementById('fretloom-needle');
        const moved = /translateX\((-?[0-9.]+)%\)/.exec(element.style.transform);
        return element.hidden ? null : moved ? parseFloat(moved[1]) : 0;
      };
      new MutationObserver(() => {
        if (text('fretloom-cents')) {
          fretloomShown.push({target: text('fretloom-target'), cents: text('fretloom-cents'),
                              words: text('fretloom-words'), needle: needle()});
        }
      }).observe(document.getElementById('fretloom-meter'),
                 {subtree: true, childList: true, characterData: true, attributes: true,
                  attributeFilter: ['style', 'hidden']});
      new MutationObserver(() => fretloomSaid.push(text('fretloom-said')))
        .observe(document.getElementById('fretloom-said'), {subtree: true, childList: true, characterData: true});
    });
    // Every message the ear posts, as it arrives: [page time, Hz].
    window.fretloomHeard = [];
    const RealNode = window.AudioWorkletNode;
    if (RealNode) {
      window.AudioWorkletNode = function (...args) {
        const node = new RealNode(...args);
        node.port.addEventListener('message', (e) => fretloomHeard.push([performance.now(), e.data.hz]));
        return node;
      };
    }
    // How many seconds of sound reached the ear: an analyser beside it on
    // the microphone's source is looked at every tenth of a second, and each
    // 10 ms it took in since the last look that holds sound counts.
    window.fretloomInputSeconds = 0;
    for (const Context of [window.AudioContext, window.webkitAudioContext]) {
      const real = Context && Context.prototype.createMediaStreamSource;
      if (!real || real.fretloomTap) continue;
      Context.prototype.createMediaStreamSource = function (stream) {
        const source = real.call(this, stream);
        const tap = this.createAnalyser();
        tap.fftSize = 32768;
        source.connect(tap);
        const data = new Float32Array(tap.fftSize);
        const chunk = Math.round(this.sampleRate / 100);
        let seen = this.currentTime;
        let owed = 0;  // the newest samples, less than a chunk, counted at the next look
        const look = setInterval(() => {
          if (this.state === 'closed') return clearInterval(look);
          const now = this.currentTime;
          const fresh = Math.min(data.length, owed + Math.round((now - seen) * this.sampleRate));
          seen = now;
          owed = fresh % chunk;
          tap.getFloatTimeDomainData(data);
          for (let end = data.length - owed; end - chunk >= data.length - fresh; end -= chunk) {
            let energy = 0;
            for (let i = end - chunk; i < end; i++) energy += data[i] * data[i];
            if (energy / chunk > SOUND_LEVEL ** 2) fretloomInputSeconds += chunk / this.sampleRate;
          }
        }, 100);
        return source;
      };
      Context.prototype.createMediaStreamSource.fretloomTap = true;
    }
    const now = performance.now.bind(performance);
    window.fretloomClockAhead = 0;
    performance.now = () => now() + window.fretloomClockAhead;""".replace("SOUND_LEVEL", str(SOUND_LEVEL))

# How much less sound than a note holds may reach the ear, in seconds, before
# the note is taken for lost in part. The count of what reached the ear
# differs from the file's by a hundredth of a second or so; in CI, 0.11 s
# lost (the pluck among it) left an E2 unread, and 0.18 s lost read a G3
# 2.6 cents sharp on the median.
LOST_SECONDS = 0.05
# With no reading at all, how long the input stays without sound before the
# note is taken to have ended (a stalled audio thread delivers it late).
NO_MORE_INPUT_SECONDS = 1.5


def sound_seconds(path):
    """How many seconds of the wave file at `path` hold sound, counted as the
    page's tap counts them: 10 ms at a time, above SOUND_LEVEL."""
    with wave.open(str(path)) as w:
        rate = w.getframerate()
        samples = numpy.frombuffer(w.readframes(w.getnframes()), dtype=numpy.int16) / 32768.0
    chunk = round(rate / 100)
    chunks = samples[:len(samples) // chunk * chunk].reshape(-1, chunk)
    return float(numpy.count_nonzero((chunks ** 2).mean(axis=1) > SOUND_LEVEL ** 2)) * chunk / rate

# Each string's open note, 1st string first, and the recording of it.
OPEN_NOTES = ["E4", "B3", "G3", "D3", "A2", "E2"]
OPEN_HZ = [440 * 2 ** ((m - 69) / 12) for m in (64, 59, 55, 50, 45, 40)]
RECORDED = ["024_Nylon_Guitar@330Hz", "024_Nylon_Guitar@247Hz", "024_Nylon_Guitar@196Hz",
            "024_Nylon_Guitar@147Hz", "024_Nylon_Guitar@110Hz", "024_Nylon_Guitar@82Hz"]


def page_cents(text):
    """The meter's signed cents as a number: "+8", "\u221212", "0"."""
    return int(text.replace("\u2212", "-"))


class Listen(BrowserTest):
    """Listen hears a microphone (support.microphone(): a source the test
    plays real recorded guitar notes into, which also hears the page's own
    tones from the speaker) and shows the note's target, its offset and the
    words, says state changes politely, and lets the microphone go."""

    def setUp(self):
        support.microphone()
        super().setUp()
        self.url = self.serve_listening()
        self.folder = Path(support.temporary_folder("fretloom-listen-notes."))

    def serve_listening(self, script="", tone_seconds=0.3):
        """A copy of the site watched as LISTEN_WATCH says, `script` run
        first too, served on an origin of its own; its URL. Its tones are
        short, so that a test need not wait out each button's tone before
        the player's note is listened to, unless `tone_seconds` says otherwise."""
        def change(folder):
            page = folder / "index.html"
            page.write_text(page.read_text().replace("<head>", f"<head><script>{LISTEN_WATCH + script}</script>", 1))
            for n, name in enumerate(WINDOW.tone_files):
                support.write_tone(folder / "tones" / name, [(STRING_PITCHES[n], tone_seconds)])
        server = SiteServer(site_copy(ARGS.dist, "test", change))
        self.addCleanup(server.stop)
        return server.url

    def open(self, width=1000, height=700, mobile=False, url=None):
        set_viewport(self.driver, width, height, mobile)
        open_tuner(self.driver, url or self.url)

    # --- doing ---

    def toggle(self):
        return self.driver.find_element(By.ID, "fretloom-listen-toggle")

    def pressed(self):
        return self.toggle().get_attribute("aria-pressed")

    def listen(self):
        """Listen pressed, and the ear listening to the microphone."""
        self.toggle().click()
        self.assertEqual(self.pressed(), "true")
        wait_until(lambda: self.driver.execute_script(
            "return document.getElementById('fretloom-listen').dataset.listening === 'ready'"), what="the ear")
        wait_until(lambda: support.microphone_readers() > 0, what="the page to read the microphone")

    def note(self, string, cents, target_hz=None, seconds=2.0):
        """String n's recording, shifted to read `cents` from `target_hz`
        (its open pitch by default): the file and the estimator's own
        reading of it, natively."""
        path = self.folder / f"{string}_{cents}.wav"
        result = subprocess.run([ARGS.write_recording, RECORDED[string - 1], str(target_hz or OPEN_HZ[string - 1]),
                                 str(cents), str(support.MICROPHONE_RATE), str(path), str(seconds)],
                                check=True, capture_output=True, text=True)
        return path, json.loads(result.stdout)

    def state(self):
        """What Listen is doing, for a failure's message."""
        return self.driver.execute_script("""
            return {pressed: document.getElementById('fretloom-listen-toggle').getAttribute('aria-pressed'),
                    notice: document.getElementById('fretloom-listen-notice').textContent,
                    input_seconds: fretloomInputSeconds,
                    heard: fretloomHeard.slice(-400).map(([t, hz]) => Math.round(t) + ':' + (hz ? hz.toFixed(1) : hz))
                                        .join(' ')};""")

    def shown_since(self, start):
        return self.driver.execute_script("return fretloomShown.slice(arguments[0])", start)

    def play(self, string, cents, target_hz=None):
        """Plays the note into the microphone; what the meter showed of it
        and the estimator's reading of it. Played again (twice at most) when
        less of it reached the ear than it holds: on a loaded machine the
        browser's input loses sound now and then (in a CI run Chromium's ear
        was given only the last 0.4 s of a 2 s note), which no page can
        hear; the try that lost least is judged. Each time, all of it went
        through the browser's input and the ear: the ear has let the note go
        and says nothing more for half a second. (On a loaded machine WebKit
        hands over its readings late and in bursts.)"""
        path, native = self.note(string, cents, target_hz)
        holds = sound_seconds(path)
        tries = []  # each: seconds lost, and where its readings and what was shown begin and end
        for _ in range(3):
            start, heard, given = self.driver.execute_script(
                "return [fretloomShown.length, fretloomHeard.length, fretloomInputSeconds]")
            support.play_into_microphone(path)
            now = time.monotonic()
            last = {"count": -1, "at": now, "input": -1.0, "input_at": now}

            def let_go():
                since, input_seconds = self.driver.execute_script(
                    "return [fretloomHeard.slice(arguments[0]).map(([t, hz]) => hz || 0), fretloomInputSeconds]",
                    heard)
                if len(since) != last["count"]:
                    last.update(count=len(since), at=time.monotonic())
                if input_seconds != last["input"]:
                    last.update(input=input_seconds, input_at=time.monotonic())
                if any(since):
                    return since[-1] == 0 and time.monotonic() - last["at"] >= 0.5
                # Nothing read: an ear that never heard the pluck (lost on
                # the way in) reads nothing of the ring either. Once no more
                # sound comes in, what reached it is judged below.
                return time.monotonic() - last["input_at"] >= NO_MORE_INPUT_SECONDS

            wait_until(let_go, timeout=20, what=lambda: f"the ear to let the note go; {self.state()}")
            reached, shown_end, heard_end = self.driver.execute_script(
                "return [fretloomInputSeconds, fretloomShown.length, fretloomHeard.length]")
            lost = holds - (reached - given)
            tries.append((lost, start, shown_end, heard, heard_end))
            if lost < LOST_SECONDS:
                break
        self.lost = [round(t[0], 2) for t in tries]
        _, start, shown_end, heard, heard_end = min(tries, key=lambda t: t[0])
        self.heard_hz = self.driver.execute_script(
            "return fretloomHeard.slice(arguments[0], arguments[1]).filter(([t, hz]) => hz > 0).map(([t, hz]) => hz)",
            heard, heard_end)
        shown = self.driver.execute_script("return fretloomShown.slice(arguments[0], arguments[1])", start, shown_end)
        return shown, native

    def assert_read_as(self, shown, note, native, above=0.0):
        """The ear read the note all along and the page showed it: every
        reading shown names `note` and is a reading the ear made; the median
        of the ear's readings (one every 1/30 s of audio) is the estimator's
        own on the same file (the same estimator, within the browser's
        resampling), `above` cents higher where the note is judged against
        another than the one it was written for; the words say the same as
        the number."""
        target = OPEN_HZ[OPEN_NOTES.index(note)]
        heard = [1200 * math.log2(hz / target) for hz in self.heard_hz]
        self.assertGreater(len(heard), 30, f"the note was hardly heard; the browser's input lost {self.lost} s "
                                           f"of it at each try; {self.state()}")
        self.assertAlmostEqual(float(numpy.median(heard)), native["median"] + above, delta=2.0,
                               msg=f"the browser's input lost {self.lost} s of it at each try; {self.state()}")
        # Shown a few times at least: an engine that stalls its audio thread
        # (WebKit on a loaded machine) hands over half a second of readings
        # at once, and the page draws the latest once a frame.
        self.assertGreaterEqual(len(shown), 3, f"the note was hardly shown: {shown}; {self.state()}")
        self.assertEqual({s["target"] for s in shown}, {note}, shown)
        cents = [page_cents(s["cents"]) for s in shown]
        for c in cents:
            self.assertTrue(any(abs(c - h) <= 0.5001 for h in heard), f"{c} was never heard: {cents}")
        # The needle stands at a reading the ear made, in whole cents as the
        # number, held to the bar's ends.
        needles = [s["needle"] for s in shown]
        for n in needles:
            self.assertIsNotNone(n, f"a number without the needle: {shown}")
            self.assertTrue(any(abs(n - max(-50.0, min(50.0, h))) <= 0.5001 for h in heard),
                            f"the needle at {n} was never heard: {needles}")
        for s, c in zip(shown, cents):
            self.assertEqual(s["words"], "in tune" if abs(c) <= 5 else f"{abs(c)} cents {'low' if c < 0 else 'high'}")

    # --- the tests ---

    def test_in_tune_low_and_high_words_and_numbers(self):
        self.open()
        self.listen()
        # Each note's state by the median of what was shown: the readings
        # come unevenly in time on a loaded machine, and a string drifts
        # flat as it fades, so the middle one shown may be from its end.
        for string, cents, state in ((5, 0, "in tune"), (1, -12, "low"), (6, 12, "high"), (3, 25, "high")):
            with self.subTest(string=string, cents=cents):
                said = self.driver.execute_script("return fretloomSaid.length")
                shown, native = self.play(string, cents)
                # Before any button: the nearest open string.
                self.assert_read_as(shown, OPEN_NOTES[string - 1], native)
                middle = numpy.median([page_cents(s["cents"]) for s in shown])
                self.assertEqual("in tune" if abs(middle) <= 5 else "low" if middle < 0 else "high", state, shown)
                # The live region speaks when the state changes, not every
                # frame: the note's own state among at most a few.
                spoken = [t for t in self.driver.execute_script("return fretloomSaid.slice(arguments[0])", said) if t]
                self.assertLessEqual(len(spoken), 3, spoken)
                expect = "in tune" if state == "in tune" else rf"\d+ cents {state}"
                self.assertTrue(any(re.fullmatch(rf"{OPEN_NOTES[string - 1]}: {expect}", t) for t in spoken),
                                spoken)
        self.assertEqual(self.driver.execute_script("return document.getElementById('fretloom-said')"
                                                    ".getAttribute('aria-live')"), "polite")
        self.assertEqual(self.driver.execute_script("return fretloomViolations"), [])

    def press_and_wait_out_the_tone(self, n):
        """String n's button pressed; once its tone has played out at the
        sink, and the time Listen leaves the room after it has passed."""
        start = self.click(n)
        self.assertEqual(view(self.driver), expected_view(n))
        self.heard(start, n - 1)
        wait_until(lambda: is_silent(self.recorder.since(self.recorder.count() - int(0.2 * support.RATE))),
                   what=f"string {n}'s tone to end")
        time.sleep(0.6)

    def test_the_target_is_the_step_after_a_string_button(self):
        self.open()
        self.listen()
        for n in range(1, 7):
            with self.subTest(string=n):
                self.press_and_wait_out_the_tone(n)
                # Before a note: the step's note alone.
                self.assertEqual(self.driver.find_element(By.ID, "fretloom-target").text, OPEN_NOTES[n - 1])
                shown, native = self.play(n, -7)
                self.assert_read_as(shown, OPEN_NOTES[n - 1], native)
        # A note nearer another string is judged against the step's all the
        # same: G3 played at string 4's step (D3) is a fourth high.
        self.press_and_wait_out_the_tone(4)
        shown, native = self.play(3, 0)
        self.assert_read_as(shown, "D3", native, above=1200 * math.log2(OPEN_HZ[2] / OPEN_HZ[3]))
        self.assertTrue(all(s["words"].endswith("cents high") for s in shown), shown)

    def test_the_tuners_own_tone_is_not_read(self):
        # The real length of a tone (three seconds), from the speaker into the microphone.
        self.open(url=self.serve_listening(tone_seconds=support.TONE_SECONDS))
        self.listen()
        heard = SinkRecorder(support.microphone_sink() + ".monitor")
        self.addCleanup(heard.stop)
        for n in (1, 4):
            with self.subTest(string=n):
                start = self.driver.execute_script("return fretloomShown.length")
                mic = heard.count()
                self.driver.find_element(By.ID, button(n)).click()
                # The microphone hears the tone...
                wait_until(lambda: (n - 1) in runs(classify(heard.since(mic))), what="the tone at the microphone")
                # ...to its end and a second after: the meter shows nothing of it.
                end = mic + int((support.TONE_SECONDS + 1.0) * support.RATE)
                wait_until(lambda: heard.count() > end, timeout=support.TONE_SECONDS + 10, what="the tone's end")
                self.assertEqual(self.shown_since(start), [])
        # And the player's note after it is read, against the last step's.
        time.sleep(0.6)
        shown, native = self.play(4, 0)
        self.assert_read_as(shown, "D3", native)

    def test_the_microphone_is_released(self):
        self.open()
        ways = {
            "Listen pressed again": lambda: self.toggle().click(),
            # The page hidden as a browser hides it (another tab, a phone's
            # screen off): its document says so and tells the page; the same
            # in every engine, where a test cannot hide a page alike in all.
            "the page hidden": lambda: self.driver.execute_script(
                "Object.defineProperty(document, 'hidden', {value: true, configurable: true});"
                "document.dispatchEvent(new Event('visibilitychange'))"),
            # A minute without a note: the page's clock moved on.
            "a quiet minute": lambda: self.driver.execute_script("window.fretloomClockAhead += 61000"),
        }
        for way, do in ways.items():
            with self.subTest(way=way):
                self.driver.execute_script("delete document.hidden")
                self.listen()
                do()
                wait_until(lambda: support.microphone_readers() == 0, what="the microphone to be released")
                self.assertEqual(self.pressed(), "false")
                self.assertFalse(self.driver.find_element(By.ID, "fretloom-meter").is_displayed())
                notice = self.driver.find_element(By.ID, "fretloom-listen-notice").text
                self.assertEqual(bool(notice), way != "Listen pressed again", notice)

    def test_a_refused_microphone_turns_listen_off_and_says_so(self):
        refusals = {
            # On the prototype: WebKit's page object keeps its own.
            "refused": ("MediaDevices.prototype.getUserMedia = () => "
                        "Promise.reject(new DOMException('denied', 'NotAllowedError'));", "did not allow"),
            "none": ("MediaDevices.prototype.getUserMedia = () => "
                     "Promise.reject(new DOMException('none', 'NotFoundError'));", "No microphone"),
            "no way to ask": ("Object.defineProperty(navigator, 'mediaDevices', {value: undefined});",
                              "no microphone"),
        }
        for refusal, (script, says) in refusals.items():
            with self.subTest(refusal=refusal):
                self.open(url=self.serve_listening(script))
                self.toggle().click()
                notice = wait_until(lambda: self.driver.find_element(By.ID, "fretloom-listen-notice").text,
                                    what="the notice")
                self.assertIn(says, notice)
                self.assertEqual(self.driver.find_element(By.ID, "fretloom-listen-notice").get_attribute("role"),
                                 "status")
                self.assertEqual(self.pressed(), "false")
                self.assertFalse(self.driver.find_element(By.ID, "fretloom-meter").is_displayed())
                self.assertEqual(support.microphone_readers(), 0)
                # Pressed again, it asks again (and is refused again).
                self.toggle().click()
                wait_until(lambda: self.pressed() == "false", what="Listen off again")

    def test_stands_beside_the_staff_and_moves_nothing(self):
        described = WINDOW.buttons + [WINDOW.showing(s)["name"] for s in ("Staff", "Tip1", "Tip2")]
        for width, height, mobile in ((1000, 700, False), (360, 740, True)):
            with self.subTest(width=width):
                self.open(width, height, mobile)
                before = {name: rect(self.driver, name) for name in described}
                self.assertGreaterEqual(rect(self.driver, "fretloom-listen-toggle")[3], 44)
                self.listen()
                toggle = rect(self.driver, "fretloom-listen-toggle")
                meter = rect(self.driver, "fretloom-meter")
                self.assertEqual({name: rect(self.driver, name) for name in described}, before)
                self.assertGreaterEqual(meter[1], toggle[1] + toggle[3])
                if not mobile:
                    staff, tip = rect(self.driver, WINDOW.showing("Staff")["name"]), rect(
                        self.driver, WINDOW.showing("Tip1")["name"])
                    form = rect(self.driver, WINDOW.form["name"])
                    for box in (toggle, meter):
                        self.assertGreaterEqual(box[0], staff[0] + staff[2])
                        self.assertLessEqual(box[0] + box[2], form[0] + form[2])
                        self.assertGreaterEqual(box[1], staff[1])
                        self.assertLessEqual(box[1] + box[3], tip[1])
                else:
                    # At the foot of the screen, where a thumb reaches it,
                    # and within its width.
                    viewport = self.driver.execute_script("return [innerWidth, innerHeight]")
                    for box in (toggle, meter):
                        self.assertLessEqual(box[0] + box[2], viewport[0])
                        self.assertLessEqual(box[1] + box[3], viewport[1])
                    self.assertGreater(toggle[1], viewport[1] / 2)
                    self.assertLessEqual(self.driver.execute_script("return document.documentElement.scrollWidth"),
                                         viewport[0])
                self.toggle().click()

    def test_comes_after_the_described_controls_in_the_focus_order(self):
        self.open()
        focus = WINDOW.focus_order()
        self.driver.execute_script("document.getElementById(arguments[0]).focus()", focus[-1])
        self.driver.send_keys(Keys.TAB)
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"), "fretloom-listen-toggle")
        self.assertEqual(self.driver.execute_script("return document.activeElement.tagName"), "BUTTON")


def contrast(a, b):
    """The contrast of two sRGB colours (0-255 each), as WCAG 2 defines it."""
    def luminance(rgb):
        linear = [(v / 255) / 12.92 if v / 255 <= 0.04045 else ((v / 255 + 0.055) / 1.055) ** 2.4 for v in rgb]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def rgb(css):
    return tuple(float(v) for v in re.findall(r"[\d.]+", css)[:3])


# Put before the page's own scripts: a browser lacking part of Web Audio.
MISSING_AUDIO = {
    "no offline context": "delete window.OfflineAudioContext;",
    "only the prefixed context": """
        window.webkitAudioContext = window.AudioContext;
        delete window.AudioContext; delete window.OfflineAudioContext;""",
    "no choice of rate": """
        const Real = AudioContext;
        window.AudioContext = function (options) {
          if (options && options.sampleRate) throw new DOMException('no such rate', 'NotSupportedError');
          return new Real(options);
        };""",
}


class PageAudio(BrowserTest):
    """The tones are decoded before any press, with no audio output open; an
    engine lacking a part of Web Audio still plays."""

    def decoded(self):
        return self.driver.execute_script("return Object.keys(FretloomTones.buffers).sort()")

    def test_tones_decoded_ahead_and_the_output_opened_by_the_press(self):
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, self.server.url)
        wait_until(lambda: len(self.decoded()) == 6, what="every tone to be decoded before a press")
        self.assertEqual(self.decoded(), sorted("tones/" + t for t in WINDOW.tone_files))
        # A browser lets an output sound only after a user's action: none sounds before.
        self.assertFalse(self.driver.execute_script(
            "return !!FretloomTones.context && FretloomTones.context.state === 'running'"))
        # They were decoded at the tones' own rate, whatever the output's.
        self.assert_plays_string(self.click(2), 2)
        self.assertEqual(self.driver.execute_script("return FretloomTones.buffers['tones/B2.wav'].sampleRate"),
                         support.RATE)

    def test_plays_where_a_part_of_web_audio_is_missing(self):
        set_viewport(self.driver, 1000, 700)
        for missing, script in MISSING_AUDIO.items():
            with self.subTest(missing=missing):
                open_tuner(self.driver, self.serve_with_script_first(script))
                for n in (4, 1):
                    self.assert_plays_string(self.click(n), n)
                    self.assertEqual(view(self.driver), expected_view(n))


class ReadableToAll(BrowserTest):
    """What a screen reader hears of the staff, text readable whatever the
    system's colours, and the page reflowing on a narrow screen with large text."""
    headless = True

    def test_each_shown_digit_is_read_with_its_string(self):
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, self.server.url)
        for n in (2, 3, 6):
            with self.subTest(string=n):
                self.click(n)
                frets = WINDOW.frets_after(n)
                for line, label in enumerate(WINDOW.fret_labels, 1):
                    # Engine-neutral: the digit itself stays the label's text,
                    # and the string it is read with is its line's caption.
                    element = self.driver.find_element(By.ID, label)
                    self.assertEqual(element.get_attribute("data-string"), WINDOW.captions[line - 1])
                    if line in frets:
                        self.assertEqual(element.get_attribute("textContent"), frets[line])
                # What the accessibility tree gives a screen reader: through
                # DevTools, so in Chromium alone.
                if not self.driver.devtools:
                    continue
                self.assertEqual(self.read_out(WINDOW.fret_labels),
                                 {WINDOW.fret_labels[line - 1]: f"{WINDOW.captions[line - 1]}: {fret}"
                                  for line, fret in frets.items()})

    def read_out(self, names):
        """Each named element's text as the accessibility tree has it, for those in it."""
        tree = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        by_id = {n["nodeId"]: n for n in tree}
        document = self.driver.execute_cdp_cmd("DOM.getDocument", {})["root"]["nodeId"]
        out = {}
        for name in names:
            node = self.driver.execute_cdp_cmd("DOM.querySelector", {"nodeId": document, "selector": f"#{name}"})
            backend = self.driver.execute_cdp_cmd("DOM.describeNode", {"nodeId": node["nodeId"]})["node"]["backendNodeId"]
            found = [n for n in tree if n.get("backendDOMNodeId") == backend and not n.get("ignored")]
            if not found:
                continue

            def text(n):
                if n.get("role", {}).get("value") == "StaticText":
                    return n.get("name", {}).get("value", "")
                return "".join(text(by_id[c]) for c in n.get("childIds", []) if c in by_id)
            out[name] = text(found[0])
        return out

    def colours_of(self, name):
        return self.driver.execute_script("""
            const style = getComputedStyle(document.getElementById(arguments[0]));
            return [style.color, getComputedStyle(document.body).backgroundColor];""", name)

    def test_contrast_is_measured_as_the_guidelines_define_it(self):
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, self.server.url)
        for text, background, ratio, readable in (((0, 0, 0), (255, 255, 255), 21, True),
                                                  ((255, 255, 255), (255, 255, 255), 1, False),
                                                  ((118, 118, 118), (255, 255, 255), 4.54, True),
                                                  ((119, 119, 119), (255, 255, 255), 4.48, False),
                                                  ((255, 255, 255), (0, 0, 128), 16.0, True),
                                                  ((51, 144, 255), (255, 255, 255), 3.19, False)):
            with self.subTest(text=text, background=background):
                got = self.driver.execute_script(
                    "return [fretloomColours.ratio(arguments[0], arguments[1]),"
                    " fretloomColours.readable(arguments[0], arguments[1])]", text, background)
                self.assertAlmostEqual(got[0], ratio, delta=0.01)
                self.assertAlmostEqual(got[0], contrast(text, background), delta=1e-9)
                self.assertEqual(got[1], readable)

    def test_a_faint_system_pair_gives_way_to_a_fixed_one(self):
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, self.server.url)
        tip = WINDOW.showing("Tip1")["name"]
        # The system's own pair where it is readable (Chromium's here), else the fixed one.
        readable = self.system_pair_readable()
        self.assertEqual(self.driver.find_element(By.TAG_NAME, "html").get_attribute("data-colours"),
                         None if readable else "fixed")
        if readable:
            self.assertEqual(rgb(self.colours_of(tip)[0]), self.highlight_rgb())
        # The page made to see a faint pair where the system's stands, as a
        # system set so would give it.
        for pair, fixed in ((("rgb(120, 170, 255)", "rgb(255, 255, 255)"), True),
                            (("rgb(255, 255, 0)", "rgb(255, 255, 240)"), True),
                            (("rgb(0, 0, 0)", "rgb(255, 255, 240)"), False)):
            with self.subTest(pair=pair):
                self.driver.execute_script("""
                    document.documentElement.style.setProperty('--system-highlight', arguments[0]);
                    document.documentElement.style.setProperty('--system-highlight-text', arguments[1]);
                    fretloomColours.check();""", *pair)
                text, background = (rgb(c) for c in self.colours_of(tip))
                self.assertGreaterEqual(contrast(text, background), 4.5)
                self.assertEqual((text, background) != (rgb(pair[0]), rgb(pair[1])), fixed)
                # Every text of the page, the digits too, on one background.
                self.click(3)
                for name in [WINDOW.showing("Tip2")["name"]] + list(WINDOW.fret_labels[:2]):
                    self.assertEqual(tuple(rgb(c) for c in self.colours_of(name)), (text, background))
                self.assertEqual(rgb(self.driver.execute_script(
                    "return getComputedStyle(document.getElementById(arguments[0])).backgroundColor",
                    WINDOW.showing("Tip2")["name"])), background)

    def test_forced_colours_keep_the_system_pair(self):
        self.needs_devtools("Forced colours are emulated")
        set_viewport(self.driver, 1000, 700)
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                    {"features": [{"name": "forced-colors", "value": "active"}]})
        open_tuner(self.driver, self.server.url)
        self.driver.execute_script("document.documentElement.dataset.colours = 'fixed'")
        probe = self.driver.execute_script("""
            const p = document.createElement('i'); document.body.append(p);
            p.style.color = 'Highlight'; p.style.backgroundColor = 'HighlightText';
            const s = getComputedStyle(p); const pair = [s.color, s.backgroundColor]; p.remove(); return pair;""")
        text, background = self.colours_of(WINDOW.showing("Tip1")["name"])
        self.assertEqual((rgb(text), rgb(background)), (rgb(probe[0]), rgb(probe[1])))
        self.assertNotEqual(rgb(text), (0.0, 0.0, 128.0))

    def assert_reflows(self, width):
        """Nothing wider than the screen, nothing scrolls sideways, no text cut off."""
        self.assertLessEqual(self.driver.execute_script("return document.documentElement.scrollWidth"), width)
        for name in WINDOW.buttons + [WINDOW.showing("Tip1")["name"], WINDOW.showing("Tip2")["name"],
                                      WINDOW.showing("Staff")["name"]]:
            left, top, w, h, scroll_w, scroll_h, client_w, client_h = self.driver.execute_script("""
                const e = document.getElementById(arguments[0]); const r = e.getBoundingClientRect();
                return [r.left, r.top, r.width, r.height, e.scrollWidth, e.scrollHeight, e.clientWidth, e.clientHeight];""",
                name)
            self.assertGreaterEqual(left, 0, name)
            self.assertLessEqual(left + w, width + 0.01, name)
            if name != WINDOW.showing("Staff")["name"]:
                self.assertLessEqual(scroll_w, client_w, f"{name} is cut off at the side")
                self.assertLessEqual(scroll_h, client_h, f"{name} is cut off at the bottom")
        staff = rect(self.driver, WINDOW.showing("Staff")["name"])
        for label in WINDOW.fret_labels:
            box = rect(self.driver, label)
            if box[2]:
                self.assertGreaterEqual(box[0], staff[0])
                self.assertLessEqual(box[0] + box[2], staff[0] + staff[2] + 0.01, label)

    def longest_step(self):
        return max(range(1, 7), key=lambda n: len(WINDOW.string(n)["tip1"]) + len(WINDOW.string(n)["tip2"]))

    def test_reflows_at_320_pixels_with_text_twice_its_size(self):
        n = self.longest_step()
        for text_size in ("100%", "200%"):
            with self.subTest(text_size=text_size):
                set_viewport(self.driver, 320, 640, mobile=True)
                # WebKitGTK's window is no narrower than its toolbar: there,
                # as narrow as it gets.
                width = max(320, self.driver.narrowest_width)
                open_tuner(self.driver, self.server.url)
                # A text size as the browser's setting gives it: every size
                # in the flowing layout is in rems (or the staff's width).
                self.driver.execute_script("document.documentElement.style.fontSize = arguments[0]", text_size)
                self.driver.find_element(By.ID, button(n)).click()
                wait_until(lambda: view(self.driver) == expected_view(n), what=f"string {n}'s step")
                self.assert_reflows(width)
                size = self.driver.execute_script(
                    "return parseFloat(getComputedStyle(document.getElementById(arguments[0])).fontSize)",
                    WINDOW.showing("Tip1")["name"])
                self.assertEqual(size, 20 * int(text_size[:-1]) / 100)

    def test_a_larger_text_size_lays_the_page_out_to_flow(self):
        # The form at its own size needs 780 pixels at the usual text size,
        # and twice that at twice the text size; below it the page flows.
        self.needs_devtools("The browser's text size is set")
        set_viewport(self.driver, 1000, 700)
        open_tuner(self.driver, self.server.url)
        # Taken by the page's next load.
        self.driver.execute_cdp_cmd("Page.setFontSizes", {"fontSizes": {"standard": 32, "fixed": 26}})
        open_tuner(self.driver, self.server.url)
        self.assertEqual(self.driver.execute_script("return getComputedStyle(document.documentElement).fontSize"),
                         "32px")
        n = self.longest_step()
        self.driver.find_element(By.ID, button(n)).click()
        wait_until(lambda: view(self.driver) == expected_view(n), what=f"string {n}'s step")
        self.assertEqual(self.driver.execute_script(
            "return getComputedStyle(document.getElementById(arguments[0])).display", WINDOW.form["name"]), "flex")
        self.assert_reflows(1000)


class Safeguards(BrowserTest):
    """The page's Content-Security-Policy allows what it does, and nothing
    more; it says so when the tuner cannot run."""
    headless = True

    def test_the_policy_holds_and_nothing_the_page_does_breaks_it(self):
        url = self.serve_with_script_first("""
            window.fretloomViolations = [];
            document.addEventListener('securitypolicyviolation',
                (e) => window.fretloomViolations.push(e.violatedDirective + ' ' + e.blockedURI));""")
        violations = lambda: self.driver.execute_script("return window.fretloomViolations")
        for width, height, mobile in ((1000, 700, False), (360, 740, True)):
            set_viewport(self.driver, width, height, mobile)
            open_tuner(self.driver, url)
            # The tuner, its worker, the face, the icons, every tone decoded, and a tone played.
            wait_until(lambda: self.driver.execute_script("return Object.keys(FretloomTones.buffers).length") == 6,
                       what="the tones to be decoded")
            self.assert_plays_string(self.click(5), 5)
            self.assertEqual(view(self.driver), expected_view(5))
            self.driver.execute_async_script("document.fonts.ready.then(arguments[0])")
            self.assertEqual(violations(), [], f"at {width} pixels")
        # And it is enforced: a script the page does not name does not run.
        self.assertFalse(self.driver.execute_script("""
            const s = document.createElement('script'); s.textContent = 'window.fretloomRan = true';
            document.body.append(s); return !!window.fretloomRan;"""))
        wait_until(violations, what="the violation to be reported")
        self.assertIn("script-src", violations()[0])

    def test_says_so_when_the_program_does_not_load(self):
        def spoil_program(folder):
            (folder / "fretloom-tuner.wasm").write_bytes(b"\0asm but not a program")

        def drop_loader(folder):
            (folder / "fretloom-tuner.js").unlink()
        # The loader first: a browser may keep what it once fetched.
        for spoil in (drop_loader, spoil_program):
            with self.subTest(spoil=spoil.__name__):
                self.server.serve(site_copy(ARGS.dist, change=spoil))
                set_viewport(self.driver, 1000, 700)
                self.driver.get(self.server.url)
                notice = wait_until(lambda: self.driver.find_elements(By.ID, "fretloom-failed"), what="the notice")[0]
                self.assertTrue(notice.is_displayed())
                self.assertEqual(notice.get_attribute("role"), "alert")
                self.assertIn("could not start", notice.text)
                self.assertNotEqual(self.driver.execute_script("return document.documentElement.dataset.ready"),
                                    "true")

    def test_says_so_without_javascript(self):
        self.needs_devtools("Scripts are turned off")
        set_viewport(self.driver, 1000, 700)
        self.driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
        self.driver.get(self.server.url)
        notice = self.driver.find_element(By.CSS_SELECTOR, "noscript > p.notice")
        self.assertTrue(notice.is_displayed())
        self.assertIn("needs JavaScript", notice.text)
        self.assertEqual(self.driver.find_element(By.ID, button(1)).text, WINDOW.captions[0])


class SiteHead(unittest.TestCase):
    """What the page's head names: its policy, computed from the page, and
    the icons a browser, a phone and an iPhone look for."""

    def setUp(self):
        self.dist = Path(ARGS.dist)
        self.page = (self.dist / "index.html").read_text()

    def test_policy_allows_exactly_the_inline_script_and_style(self):
        policy = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]+)">', self.page).group(1)
        directives = {d.split()[0]: d.split()[1:] for d in policy.split("; ")}
        self.assertEqual(directives["default-src"], ["'none'"])
        for tag, directive in (("script", "script-src"), ("style", "style-src")):
            with self.subTest(tag=tag):
                bodies = re.findall(rf"<{tag}>(.*?)</{tag}>", self.page, re.S)
                self.assertGreater(len(bodies), 0)
                hashes = sorted(f"'sha256-{base64.b64encode(hashlib.sha256(b.encode()).digest()).decode()}'"
                                for b in bodies)
                self.assertEqual(sorted(s for s in directives[directive] if s.startswith("'sha256-")), hashes)
                self.assertNotIn("'unsafe-inline'", directives[directive])
        # No other inline code anywhere in the markup: no handler attributes, no style attributes.
        markup = re.sub(r"<(script|style)>.*?</\1>", "", self.page, flags=re.S)
        self.assertIsNone(re.search(r"<[^>]+\s(on\w+|style)=", markup))
        self.assertEqual(directives["script-src"][0], "'self'")
        self.assertIn("'wasm-unsafe-eval'", directives["script-src"])
        self.assertNotIn("'unsafe-eval'", directives["script-src"])
        # The policy comes before anything it governs.
        self.assertLess(self.page.index("Content-Security-Policy"), self.page.index("<style>"))

    def test_icons_for_every_place(self):
        manifest = json.loads((self.dist / "manifest.webmanifest").read_text())
        maskable = [i for i in manifest["icons"] if "maskable" in i.get("purpose", "")]
        self.assertEqual([(i["sizes"], Image.open(self.dist / i["src"]).size) for i in maskable],
                         [("512x512", (512, 512))])
        # What must survive any mask lies in the middle circle of 80 %: the
        # icon's drawing (its dark pixels) all within it.
        picture = Image.open(self.dist / maskable[0]["src"]).convert("L")
        dark = [(x, y) for y in range(0, 512, 2) for x in range(0, 512, 2) if picture.getpixel((x, y)) < 128]
        self.assertGreater(len(dark), 100)
        self.assertLessEqual(max(math.hypot(x - 255.5, y - 255.5) for x, y in dark), 0.4 * 512)
        links = dict(re.findall(r'<link rel="([^"]+)" href="([^"]+)"', self.page))
        self.assertEqual(Image.open(self.dist / links["apple-touch-icon"]).size, (180, 180))
        favicon = re.search(r'<link rel="icon" href="([^"]+\.ico)" sizes="32x32">', self.page).group(1)
        with Image.open(self.dist / favicon) as ico:
            self.assertEqual(ico.format, "ICO")
            self.assertEqual(ico.size, (32, 32))
        # The worker keeps them all, for use offline.
        kept = re.search(r"const SITE = \[(.*?)\]", (self.dist / "sw.js").read_text()).group(1)
        for name in (maskable[0]["src"], links["apple-touch-icon"], favicon):
            self.assertIn(f'"{name}"', kept)

    def test_says_what_a_visitor_without_javascript_needs(self):
        self.assertRegex(self.page, r"<noscript><p class=\"notice\">[^<]*needs JavaScript[^<]*</p></noscript>")


class Lighthouse(unittest.TestCase):
    """Lighthouse's default mobile run scores the real site 100 in
    Accessibility and Best Practices. Neither depends on timing. Performance
    does: it comes from the wall-clock timing of the main thread, where the
    browser's own work on a shared machine decides whether a run scores 99 or
    100, so bench/web/ measures it; what made the page really slower (tones
    fetched while it loads) DesktopPage checks without a clock."""

    def test_scores(self):
        site = site_copy(ARGS.dist, tones="real")
        server = SiteServer(site)
        self.addCleanup(server.stop)
        categories = ("accessibility", "best-practices")
        result = support.lighthouse(ARGS.lighthouse, server.url, categories)
        failing = sorted(f"{a['id']}: {a['score']}" for a in result["audits"].values()
                         if a.get("scoreDisplayMode") in ("binary", "numeric") and a.get("score") not in (None, 1))
        self.assertEqual({c: result["categories"][c]["score"] for c in categories}, {c: 1 for c in categories},
                         failing)


class SiteFiles(unittest.TestCase):
    """The built site itself."""

    def setUp(self):
        self.dist = Path(ARGS.dist)

    def test_tones_are_the_generated_files_byte_for_byte(self):
        for name in WINDOW.tone_files:
            with self.subTest(tone=name):
                self.assertEqual((self.dist / "tones" / name).read_bytes(), (Path(ARGS.tones) / name).read_bytes())

    def inlined(self, pattern):
        """The bytes of a data URL in the page."""
        found = re.search(pattern, (self.dist / "index.html").read_text())
        self.assertIsNotNone(found, pattern)
        return base64.b64decode(found.group(1))

    def test_staff_picture_is_the_bitmap(self):
        bmp = Image.open(support.SOURCE / "assets/tab_staff.bmp").convert("L")
        png = Image.open(io.BytesIO(self.inlined(r'srcset="data:image/png;base64,([^ ]+) 1x')))
        self.assertEqual(png.size, (400, 267))
        self.assertEqual(list(png.convert("L").getdata()), list(bmp.getdata()))
        doubled = Image.open(io.BytesIO(self.inlined(r', data:image/png;base64,([^ ]+) 2x"'))).convert("L")
        self.assertEqual(list(doubled.getdata()), list(bmp.resize((800, 534), Image.NEAREST).getdata()))

    def test_every_url_is_relative(self):
        page = (self.dist / "index.html").read_text()
        urls = re.findall(r'(?:src|href|srcset)="([^"]+)"', page) + re.findall(r"url\(([^)]+)\)", page)
        urls += re.findall(r'\.src\s*=\s*"([^"]+)"', page)
        urls = [u for u in urls if not u.startswith("data:")]
        urls += re.findall(r'"([^"]+)"', re.search(r"const SITE = \[(.*?)\]", (self.dist / "sw.js").read_text()).group(1))
        manifest = json.loads((self.dist / "manifest.webmanifest").read_text())
        urls += [manifest["start_url"], manifest["scope"]] + [i["src"] for i in manifest["icons"]]
        self.assertGreater(len(urls), 10)
        for url in urls:
            for part in url.split(","):
                part = part.strip().split(" ")[0]
                self.assertFalse(part.startswith("/") or "://" in part or part.startswith("//"), url)
                if part not in ("./",):
                    self.assertTrue((self.dist / part).is_file(), f"{part} is not in the site")

    def test_service_worker_cache_is_named_by_the_site_content(self):
        worker = (self.dist / "sw.js").read_text()
        self.assertIn(f'const CACHE = PREFIX + "{support.site_hash(self.dist)}";', worker)
        self.assertIn("const PREFIX = self.registration.scope + ", worker)
        # Every kept file counts: the page, the loader, the program, the italic face, a tone.
        for changed in ("index.html", "fretloom-tuner.js", "fretloom-tuner.wasm",
                        "fonts/fretloom-sans-italic.woff2", "tones/" + WINDOW.tone_files[0]):
            with self.subTest(changed=changed):
                copy = support.site_copy(self.dist, tones="real",
                                         change=lambda folder: (folder / changed).write_bytes(
                                             (folder / changed).read_bytes() + b" "))
                self.assertNotEqual(support.site_hash(copy), support.site_hash(self.dist))

    def test_manifest_makes_it_installable(self):
        manifest = json.loads((self.dist / "manifest.webmanifest").read_text())
        self.assertEqual(manifest["name"], WINDOW.title)
        self.assertEqual(manifest["display"], "standalone")
        self.assertRegex(manifest["theme_color"], r"^#[0-9a-f]{6}$")
        sizes = {i["sizes"]: Image.open(self.dist / i["src"]).size for i in manifest["icons"]}
        self.assertEqual(sizes, {"192x192": (192, 192), "512x512": (512, 512)})

    def test_font_subset_shows_every_text_and_carries_its_licence(self):
        from fontTools.ttLib import TTFont
        texts = "".join(WINDOW.captions) + WINDOW.intro_tip + "0123456789" + WINDOW.title + "".join(
            s["tip1"] + s["tip2"] for s in WINDOW.strings)
        faces = {"regular, in the page": io.BytesIO(self.inlined(r'url\(data:font/woff2;base64,([^)]+)\)')),
                 "italic": self.dist / "fonts" / "fretloom-sans-italic.woff2"}
        for name, face in faces.items():
            with self.subTest(font=name):
                font = TTFont(face)
                cmap = font.getBestCmap()
                self.assertEqual(sorted({c for c in texts if ord(c) not in cmap}), [])
                # The licence reserves the original name for the unchanged font.
                self.assertNotIn("Liberation", font["name"].getDebugName(1))
                # Dated as the source face, not the build: a rebuild makes the
                # same file, and so the same cache name for the same site.
                source = TTFont("/usr/share/fonts/truetype/liberation2/LiberationSans-"
                                + ("Italic" if name == "italic" else "Regular") + ".ttf")
                self.assertEqual(font["head"].modified, source["head"].modified)
        self.assertIn("SIL Open Font License", (self.dist / "fonts/LICENCE.txt").read_text())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", choices=support.ENGINES, default="chromium")
    parser.add_argument("--dist", required=True)
    parser.add_argument("--tones", required=True)
    parser.add_argument("--window", required=True)
    parser.add_argument("--node-modules", default="")
    parser.add_argument("--axe", default="")
    parser.add_argument("--lighthouse", default="")
    parser.add_argument("--write-recording", default="")
    ARGS, rest = parser.parse_known_args()
    global WINDOW
    support.describe(ARGS.window)
    support.node_modules = ARGS.node_modules
    WINDOW = support.window()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
