#!/usr/bin/python3
"""The page in headless Chromium, served from 127.0.0.1 as any static file
host would serve it, driven through Selenium and read back from the canvas,
the console panel, the browser's console and screenshots.

usage: page_test.py --page FOLDER --checker WEB_SAMPLE_CHECK [--screenshot PNG] CASE...

Cases:
  run         a whole run: canvas samples, each exactly a moment of the
              animation; status 0, nothing written, no error in the console;
              the drawing area in a screenshot at exactly 800 by 816 pixels
  break       Ctrl+C and then the Pause key (Ctrl+Break) during a run: the
              report, status 9, the animation stopped, no copy; then a whole
              run again from the page's control, as exact as the first
  no-context  a browser that gives no 2D context: the failure line, status 0
  zoom        the drawing area at 2 and 1.5 screen pixels to a CSS pixel:
              2 and 1 screen pixels a canvas pixel, in the palette's colours only
  from-disk   the page opened as a file, with no server: the animation starts
"""

import argparse
import base64
import contextlib
import functools
import http.server
import io
import math
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

WIDTH, DEPTH = 800, 816
FAILURE_LINE = "Sorry, graphics doesn't work\r\n"
BREAK_REPORT = "#RTS: unhandled exception #21: USER BREAK\r\n\r\n#RTS: Can't create file errinfo.$$$\r\n"
# A whole run is 14.7 s of pauses; this is far beyond any slow machine's run.
RUN_LIMIT_S = 120
SAMPLE_EVERY_S = 0.15
LEAST_SAMPLES = 20
# The 16 colours of the drawing area, from the tests' one table of them.
PALETTE = tuple(row.split()[0] for row in (pathlib.Path(__file__).parent.parent / "support" / "palette.txt")
                .read_text().splitlines() if row and not row.startswith("#"))

# The canvas as RGB bytes, base64, read between two of the page's tasks.
READ_CANVAS = """
const canvas = document.getElementById("graph");
const rgba = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
const rgb = new Uint8Array(rgba.length / 4 * 3);
for (let from = 0, to = 0; from < rgba.length; from += 4) {
    rgb[to++] = rgba[from]; rgb[to++] = rgba[from + 1]; rgb[to++] = rgba[from + 2];
}
let text = "";
for (let at = 0; at < rgb.length; at += 0x8000)
    text += String.fromCharCode.apply(null, rgb.subarray(at, at + 0x8000));
return [canvas.width, canvas.height, btoa(text)];
"""


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@contextlib.contextmanager
def served(folder):
    """The folder over HTTP on 127.0.0.1, on a port that was free."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(QuietHandler, directory=folder))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


@contextlib.contextmanager
def chromium(scratch, screen_ratio=1):
    """Debian's headless Chromium with a fresh profile; its temporary files
    and whatever it would keep in a home folder go into `scratch` as well,
    which the caller removes. The screen has `screen_ratio` screen pixels to
    a CSS pixel, as a phone's or a zoomed page's has: laid out in screen
    pixels, unlike the ratio that device emulation scales the page by."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run",
                 "--disable-crash-reporter", "--window-size=900,1000",
                 f"--force-device-scale-factor={screen_ratio}",
                 f"--user-data-dir={os.path.join(scratch, 'profile')}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root otherwise
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service("/usr/bin/chromedriver", env=dict(os.environ, TMPDIR=scratch, HOME=scratch))
    driver = webdriver.Chrome(service=service, options=options)
    try:
        # The screen's own pixel ratio, whatever the machine's display.
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 900, "height": 1000, "deviceScaleFactor": 0, "mobile": False})
        yield driver
    finally:
        driver.quit()


class Page:
    """One page in the browser, and what a user or the test sees of it."""

    def __init__(self, driver, url, file_url, checker, scratch):
        self.driver, self.url, self.file_url, self.checker = driver, url, file_url, checker
        self.pictures = os.path.join(scratch, "pictures")
        os.makedirs(self.pictures, exist_ok=True)
        self.saved = 0

    def load(self):
        self.driver.get(self.url)

    def exit_status(self):
        """The status the page shows for the last run; None while one runs."""
        status = self.driver.execute_script("return document.getElementById('status').dataset.exitStatus;")
        return None if status is None else int(status)

    def running(self):
        return self.driver.execute_script("return Module.page.running;") is True

    def status_text(self):
        return self.driver.find_element(By.ID, "status").text

    def panel(self):
        return self.driver.execute_script("return document.getElementById('console').textContent;")

    def console_errors(self):
        return [entry["message"] for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]

    def save_rgb(self, width, height, rgb):
        expect((width, height) == (WIDTH, DEPTH), f"the picture is {width}x{height}, not {WIDTH}x{DEPTH}")
        self.saved += 1
        path = os.path.join(self.pictures, f"{self.saved:04}.rgb")
        with open(path, "wb") as file:
            file.write(rgb)
        return path

    def read_canvas(self):
        """The canvas as a raw RGB file."""
        width, height, text = self.driver.execute_script(READ_CANVAS)
        return self.save_rgb(width, height, base64.b64decode(text))

    def screenshot(self, keep_as=None):
        """The page on the screen; the drawing area cut out of it as a raw
        RGB file. With keep_as, the whole screenshot is kept there too."""
        png = self.driver.get_screenshot_as_png()
        if keep_as:
            with open(keep_as, "wb") as file:
                file.write(png)
        box = self.driver.execute_script(
            "const box = document.getElementById('graph').getBoundingClientRect();"
            "return [box.left, box.top, box.width, box.height];")
        expect(box[2:] == [WIDTH, DEPTH], f"the drawing area is {box[2]}x{box[3]} on the screen")
        image = Image.open(io.BytesIO(png)).convert("RGB")
        left, top = int(box[0]), int(box[1])
        expect((left, top) == (box[0], box[1]), f"the drawing area is not on whole pixels: {box}")
        area = image.crop((left, top, left + WIDTH, top + DEPTH))
        return self.save_rgb(area.width, area.height, area.tobytes())

    def zoomed_screenshot(self, scale):
        """The drawing area on a screen of `scale` pixels to a CSS pixel,
        cut out of a screenshot, as a PIL image."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 900, "height": 1000, "deviceScaleFactor": scale, "mobile": False})
        # The screenshot first: it waits for a frame, by which the page has
        # fitted itself to the new ratio.
        image = Image.open(io.BytesIO(self.driver.get_screenshot_as_png())).convert("RGB")
        left, top, width, height = self.driver.execute_script(
            "const box = document.getElementById('graph').getBoundingClientRect();"
            "return [box.left, box.top, box.width, box.height];")
        # Where the edge falls inside a screen pixel, that pixel is left out.
        first_x, first_y = math.ceil(left * scale), math.ceil(top * scale)
        return image.crop((first_x, first_y, math.floor((left + width) * scale), math.floor((top + height) * scale)))

    def moments(self, files):
        """The moment of the cycle that each picture shows, or a failure."""
        result = subprocess.run([self.checker, *files], capture_output=True, text=True, check=False)
        lines = result.stdout.splitlines()
        expect(result.returncode == 0,
               "pictures that show no moment of the animation:\n" +
               "\n".join(line for line in lines if ": moment " not in line) + result.stderr)
        return [int(line.rsplit(" ", 1)[1]) for line in lines]

    def watch_run(self, screenshot_after_s=None, keep_screenshot=None):
        """Samples the canvas until the run ends; returns the samples and
        the screenshot's picture, if one was asked for."""
        samples, shot = [], None
        start = time.monotonic()
        while self.exit_status() is None:
            expect(time.monotonic() - start < RUN_LIMIT_S, f"the run has not ended after {RUN_LIMIT_S} s")
            if self.running():
                samples.append(self.read_canvas())
            if shot is None and screenshot_after_s is not None and time.monotonic() - start > screenshot_after_s:
                shot = self.screenshot(keep_screenshot)
            time.sleep(SAMPLE_EVERY_S)
        return samples, shot

    def wait_for_end(self, limit_s):
        deadline = time.monotonic() + limit_s
        while self.exit_status() is None:
            expect(time.monotonic() < deadline, f"the program has not ended {limit_s} s after the break")
            time.sleep(0.02)

    def wait_until_painting(self):
        deadline = time.monotonic() + 20
        while self.moments([self.read_canvas()]) == [0]:
            expect(time.monotonic() < deadline, "no block painted 20 s after the start")
            time.sleep(0.1)

    def expect_whole_run(self, name, **screenshot):
        samples, shot = self.watch_run(**screenshot)
        expect(len(samples) >= LEAST_SAMPLES, f"{name}: only {len(samples)} canvas samples during the run")
        moments = self.moments(samples)
        expect(len(set(moments)) >= LEAST_SAMPLES // 2,
               f"{name}: the samples show only the moments {sorted(set(moments))}")
        expect(self.exit_status() == 0, f"{name}: exit status {self.exit_status()}")
        expect(self.status_text() == "The program ended with exit status 0.",
               f"{name}: the page says {self.status_text()!r}")
        expect(self.panel() == "", f"{name}: the program wrote {self.panel()!r}")
        expect(self.moments([self.read_canvas()]) == [0], f"{name}: the drawing area is not black at the end")
        print(f"{name}: {len(samples)} canvas samples, each a moment of the animation "
              f"({len(set(moments))} different ones)")
        return shot

    def press_break(self, key):
        """Ctrl+C, or a key alone, as a user's keyboard gives it to the page."""
        actions = ActionChains(self.driver)
        if key == "c":
            actions.key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL)
        else:
            actions.send_keys(key)
        actions.perform()

    def count_copies(self):
        """Selects text on the page and counts the browser's copies from now on."""
        self.driver.execute_script("""
            if (window.copies === undefined)
                document.addEventListener("copy", () => ++window.copies);
            window.copies = 0;
            const range = document.createRange();
            range.selectNodeContents(document.querySelector("h1"));
            getSelection().removeAllRanges();
            getSelection().addRange(range);""")

    def copies(self):
        return self.driver.execute_script("return window.copies;")


def case_run(page, screenshot_path):
    page.load()
    shot = page.expect_whole_run("run", screenshot_after_s=3, keep_screenshot=screenshot_path)
    expect(shot is not None, "no screenshot was taken during the run")
    (moment,) = page.moments([shot])
    print(f"run: the screenshot shows the drawing area at 800x816, moment {moment} of the cycle")
    errors = page.console_errors()
    expect(errors == [], f"errors in the browser's console: {errors}")


def case_break(page, _):
    page.load()
    for key, name in (("c", "Ctrl+C"), (Keys.PAUSE, "Pause")):
        page.wait_until_painting()
        page.count_copies()
        page.press_break(key)
        page.wait_for_end(5)
        expect(page.exit_status() == 9, f"{name}: exit status {page.exit_status()}")
        expect(page.panel() == BREAK_REPORT, f"{name}: the panel shows {page.panel()!r}")
        expect(page.status_text() == "The program ended with exit status 9.",
               f"{name}: the page says {page.status_text()!r}")
        expect(page.copies() == 0, f"{name}: the browser copied the selection")
        stopped = page.read_canvas()
        time.sleep(0.5)
        (moment,) = page.moments([stopped])
        expect(moment != 0, f"{name}: nothing painted before the break")
        with open(stopped, "rb") as before, open(page.read_canvas(), "rb") as after:
            expect(before.read() == after.read(), f"{name}: the animation went on after the break")
        print(f"{name}: the report, status 9, the animation stopped at moment {moment}, no copy")
        # With no program running the keys are the browser's again.
        page.press_break("c")
        expect(page.copies() == 1, f"{name}: Ctrl+C after the end did not copy")
        page.driver.find_element(By.ID, "again").click()
    page.expect_whole_run("run again")


def case_no_context(page, _):
    # The browser gives the page no 2D context, from before its script runs.
    page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
        "source": "HTMLCanvasElement.prototype.getContext = function () { return null; };"})
    page.load()
    page.wait_for_end(20)
    expect(page.exit_status() == 0, f"exit status {page.exit_status()}")
    expect(page.panel() == FAILURE_LINE, f"the panel shows {page.panel()!r}")
    expect(not page.driver.find_element(By.ID, "window").is_displayed(), "a drawing area is shown")
    logged = page.driver.get_log("browser")
    expect(any('"Sorry, graphics doesn\'t work"' in entry["message"] and entry["level"] == "INFO"
               for entry in logged), f"the failure line is not in the browser's console: {logged}")
    errors = [entry["message"] for entry in logged if entry["level"] == "SEVERE"]
    expect(errors == [], f"errors in the browser's console: {errors}")
    print("no-context: the failure line, status 0")


def case_zoom(page, _):
    page.load()
    page.wait_until_painting()
    # Twice the pixels: each canvas pixel is a square of 2 by 2 of its colour.
    area = page.zoomed_screenshot(2)
    expect(area.size == (2 * WIDTH, 2 * DEPTH), f"at 2x the drawing area is {area.size}")
    canvas = area.resize((WIDTH, DEPTH), Image.Resampling.NEAREST)
    expect(canvas.resize(area.size, Image.Resampling.NEAREST).tobytes() == area.tobytes(),
           "at 2x the canvas pixels are not squares of 2 by 2")
    (moment,) = page.moments([page.save_rgb(WIDTH, DEPTH, canvas.tobytes())])
    # One and a half: two screen pixels a canvas pixel do not fit, one does;
    # never a colour between two.
    area = page.zoomed_screenshot(1.5)
    colours = {colour for _, colour in area.getcolors(maxcolors=1 << 24)}
    palette = {tuple(bytes.fromhex(colour)) for colour in PALETTE}
    expect(colours <= palette, f"at 1.5x colours outside the palette: {sorted(colours - palette)[:8]}")
    expect(abs(area.width - WIDTH) <= 1 and abs(area.height - DEPTH) <= 1, f"at 1.5x the drawing area is {area.size}")
    print(f"zoom: at 2x moment {moment}, square pixels; at 1.5x {area.size[0]}x{area.size[1]} screen pixels, "
          f"{len(colours)} colours, all of the palette")


def case_from_disk(page, _):
    page.driver.get(page.file_url)
    page.wait_until_painting()
    errors = page.console_errors()
    expect(errors == [], f"errors in the browser's console: {errors}")
    print("from-disk: the page plays from a file:// address")


CASES = {"run": case_run, "break": case_break, "no-context": case_no_context, "zoom": case_zoom,
         "from-disk": case_from_disk}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page", required=True, help="the folder with index.html")
    parser.add_argument("--checker", required=True, help="the web_sample_check program")
    parser.add_argument("--screenshot", help="where the run case keeps its screenshot of the page")
    parser.add_argument("cases", nargs="+", choices=sorted(CASES))
    arguments = parser.parse_args()

    failed = []
    for name in arguments.cases:
        scratch = tempfile.mkdtemp(prefix="diamond-page-test.")
        started = time.monotonic()
        try:
            with served(arguments.page) as url, chromium(scratch) as driver:
                file_url = pathlib.Path(arguments.page, "index.html").resolve().as_uri()
                CASES[name](Page(driver, url, file_url, arguments.checker, scratch), arguments.screenshot)
        except Failure as failure:
            print(f"FAILED {name}: {failure}")
            failed.append(name)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        print(f"{name}: {time.monotonic() - started:.1f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
