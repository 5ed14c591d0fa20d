#!/usr/bin/python3
"""Measures the browser tuner against a bare floor page in the same browser,
interleaved, in each engine (Chromium, Firefox, WebKit), under
scripts/with-test-services.sh: click to first sample at the null sink; and
once, the bytes a visitor fetches before a click can play, what runs while
the tuner is idle, and Lighthouse's Performance score over several runs
(Chromium). Prints the figures as JSON.

    web_bench.py SITE_FOLDER CLICKS LIGHTHOUSE NODE_MODULES
"""
import gzip
import json
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests/web"))
import support  # noqa: E402
from support import SinkRecorder, SiteServer, chromium, open_tuner, set_viewport, wait_until  # noqa: E402

ENGINES = support.ENGINES

TONE_SECONDS = 0.25
ONSET = 200  # a sample this loud is the tone's start; the null sink is exactly silent otherwise


def bench_site(dist):
    def change(folder):
        for tone in (folder / "tones").glob("*.wav"):
            support.write_tone(tone, [(440, TONE_SECONDS)])
        shutil.copyfile(Path(__file__).with_name("floor.html"), folder / "floor.html")
    return support.site_copy(dist, tones="real", change=change)


def page_sound(driver):
    """The tuner's sound as the page has it, to say what a silent click met."""
    try:
        return driver.execute_script("""
            if (typeof FretloomTones === 'undefined') return {page: location.href};
            const t = FretloomTones;
            return {page: location.href, output: t.context && t.context.state, time: t.context && t.context.currentTime,
                    playing: !!t.source, fade: t.fadeLoaded, request: t.request};""")
    except Exception as e:  # the page's state is only told, never needed
        return f"not read: {e}"


def latency_ms(recorder, driver, element_id):
    """A mouse click, as close to the page as the engine's driver lets a
    click from outside come (DevTools in Chromium, WebDriver BiDi in Firefox,
    WebDriver in WebKit); the recording's position is taken just before the
    button is released, which is when the click fires. None for a click
    whose tone was not heard within 10 s: counted, not timed."""
    left, top, width, height = support.rect(driver, element_id)
    x, y = left + width / 2, top + height / 2
    driver.press(x, y)
    mark = recorder.count()
    driver.release(x, y)
    try:
        samples = wait_until(lambda: (lambda s: s if any(abs(v) > ONSET for v in s) else None)(recorder.since(mark)),
                             10, "the tone at the sink")
    except AssertionError:
        print(f"a silent click: {page_sound(driver)}", file=sys.stderr)
        return None
    first = next(i for i, v in enumerate(samples) if abs(v) > ONSET)
    # Until the tone has ended and a short silence followed, so each click starts from silence.
    wait_until(lambda: recorder.count() - mark > first + int((TONE_SECONDS + 0.15) * support.RATE), what="the tone's end")
    return first * 1000 / support.RATE


def page_session(engine, url, button, clicks, recorder, results, key):
    driver = support.browser(engine)
    try:
        set_viewport(driver, 1000, 700)
        driver.get(url)
        wait_until(lambda: driver.execute_script("return document.documentElement.dataset.ready === 'true'"),
                   what="ready")
        if key == "tuner":
            open_tuner(driver, url)
        first = latency_ms(recorder, driver, button)
        later = [latency_ms(recorder, driver, button) for _ in range(clicks)]
        results.setdefault(key, {"first": [], "later": [], "silent": 0})
        results[key]["first"].append(first)
        if key == "tuner":
            results.setdefault("tuner_after_idle", [])
            time.sleep(2.5)  # past the 1.5 s after which the tuner lets its audio output sleep
            after_idle = latency_ms(recorder, driver, button)
            results["tuner_after_idle"].append(after_idle)
            results[key]["silent"] += after_idle is None
        results[key]["silent"] += (first is None) + later.count(None)
        results[key]["later"] += [ms for ms in later if ms is not None]
    finally:
        driver.quit()


def browser_version(engine):
    command = {"chromium": ["chromium", "--version"], "firefox": ["firefox-esr", "--version"],
               "webkit": ["dpkg-query", "-W", "-f=WebKitGTK ${Version}", "libwebkit2gtk-4.1-0"]}[engine]
    return subprocess.run(command, capture_output=True, text=True).stdout.strip()


def bytes_before_first_click(url, site):
    """The files fetched until a click can play, by the page's own resource
    timing; their sizes as a static host sends them, compressing text."""
    driver = chromium(headless=True)
    try:
        set_viewport(driver, 412, 823, mobile=True)
        driver.get(url)
        wait_until(lambda: driver.execute_script("return document.documentElement.dataset.ready === 'true'"),
                   what="ready")
        names = driver.execute_script(
            "return [location.href].concat(performance.getEntriesByType('resource').map(e => e.name))")
    finally:
        driver.quit()
    files = {}
    for name in names:
        relative = name[len(url):] or "index.html"
        if relative.startswith("tones/") or name.startswith("data:"):
            continue
        data = (site / relative).read_bytes()
        compressible = relative.endswith((".html", ".js", ".wasm", ".webmanifest"))
        files[relative] = {"bytes": len(data), "sent": len(gzip.compress(data, 9)) if compressible else len(data)}
    tones = sum(f.stat().st_size for f in Path(sys.argv[1]).joinpath("tones").iterdir())
    return files, tones


def idle(url, recorder):
    """Ten seconds of an idle tuner, before any click and after a tone: the
    page's main-thread task time and the sound server's streams."""
    driver = chromium()
    figures = {}
    try:
        set_viewport(driver, 1000, 700)
        open_tuner(driver, url)

        def measure(label):
            def task_ms():
                metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
                return {m["name"]: m["value"] for m in metrics}["TaskDuration"] * 1000
            before = task_ms()
            streams, running = set(), set()
            end = time.monotonic() + 10
            while time.monotonic() < end:
                out = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout
                for block in out.split("Sink Input #")[1:]:
                    number = block.split()[0]
                    streams.add(number)
                    if "Corked: no" in block:
                        running.add(number)
                time.sleep(0.5)
            # The probe's own calls cost a little of the page's time.
            figures[label] = {"task_ms": round(task_ms() - before, 2), "sink_inputs": len(streams),
                              "uncorked_sink_inputs": len(running),
                              "audio": driver.execute_script(
                                  "return FretloomTones.context ? FretloomTones.context.state : 'none'")}

        driver.execute_cdp_cmd("Performance.enable", {})
        time.sleep(2)  # the tones decoded and the page settled
        measure("before_any_click")
        start = recorder.count()
        driver.find_element("id", "Command1").click()
        wait_until(lambda: any(abs(v) > ONSET for v in recorder.since(start)), what="the tone")
        time.sleep(TONE_SECONDS + 2.0)  # the tone, then the 1.5 s the output stays awake
        measure("after_a_tone")
    finally:
        driver.quit()
    return figures


LIGHTHOUSE_RUNS = 9


def lighthouse_performance(dist, program):
    """Lighthouse's default mobile Performance run of the site as built, with
    its own tones, several times: the score comes from the wall-clock timing
    of the main thread, so one run says little on a shared machine."""
    server = SiteServer(support.site_copy(dist, tones="real"))
    runs = []
    try:
        for _ in range(LIGHTHOUSE_RUNS):
            runs.append(lighthouse_run(server.url, program))
    finally:
        server.stop()
    return runs


def lighthouse_run(url, program):
    result = support.lighthouse(program, url, ("performance",))
    audits = result["audits"]
    tasks = audits["long-tasks"].get("details", {}).get("items", [])
    longest = max(tasks, key=lambda t: t["duration"], default={"duration": 0, "url": ""})
    return {"score": result["categories"]["performance"]["score"],
            "total_blocking_ms": audits["total-blocking-time"]["numericValue"],
            "largest_contentful_paint_ms": audits["largest-contentful-paint"]["numericValue"],
            "longest_task_ms": longest["duration"],
            # "Unattributable" is the browser's own work, not the page's script.
            "longest_task_source": longest["url"]}


def main():
    clicks = int(sys.argv[2])
    support.node_modules = sys.argv[4]
    site = bench_site(sys.argv[1])
    server = SiteServer(site)
    recorder = SinkRecorder()
    try:
        results = {}
        engines = {}
        for engine in ENGINES:
            results = {}
            # Interleaved, each a fresh browser: floor, tuner, floor, tuner, ...
            for _ in range(3):
                page_session(engine, server.url + "floor.html", "play", clicks, recorder, results, "floor")
                page_session(engine, server.url, "Command1", clicks, recorder, results, "tuner")
            engines[engine] = {
                "floor": {"first_ms": results["floor"]["first"],
                          "later_median_ms": statistics.median(results["floor"]["later"]),
                          "later_p90_ms": statistics.quantiles(results["floor"]["later"], n=10)[-1],
                          "silent_clicks": results["floor"]["silent"]},
                "tuner": {"first_ms": results["tuner"]["first"],
                          "later_median_ms": statistics.median(results["tuner"]["later"]),
                          "later_p90_ms": statistics.quantiles(results["tuner"]["later"], n=10)[-1],
                          "after_idle_ms": results["tuner_after_idle"],
                          "silent_clicks": results["tuner"]["silent"]},
                "version": browser_version(engine)}
        files, tones = bytes_before_first_click(server.url, Path(sys.argv[1]))
        report = {
            "engines": engines,
            "clicks_per_page": clicks,
            "before_first_click": files,
            "before_first_click_sent": sum(f["sent"] for f in files.values()),
            "before_first_click_bytes": sum(f["bytes"] for f in files.values()),
            "tones_bytes": tones,
            "idle": idle(server.url, recorder),
            "lighthouse": lighthouse_performance(sys.argv[1], sys.argv[3]),
        }
        print(json.dumps(report, indent=1))
    finally:
        recorder.stop()
        server.stop()


if __name__ == "__main__":
    main()
