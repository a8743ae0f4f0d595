#!/usr/bin/python3
"""The page in a browser engine (headless Chromium, Firefox ESR, WebKitGTK;
see browsers.py), served from 127.0.0.1 as any static file host would serve
it, and read back from the canvas, the console panel, the browser's console
and screenshots.

usage: page_test.py --engine ENGINE --page FOLDER --checker WEB_SAMPLE_CHECK [--screenshot PNG] CASE...

The program runs on a thread of its own (a worker): the tests' hooks go into
it, and the canvas is read through it.

Cases:
  run         a whole run: canvas samples, each exactly a moment of the
              animation, spread over the run; at least its 14.7 s of pauses;
              status 0, nothing written, no error in the console; the
              drawing area in a screenshot at exactly 800 by 816 pixels; no
              read of the page's layout before its first frame
  break       Ctrl+C, the Pause key (Ctrl+Break), the Break control (a tap
              where the engine can emulate a touch screen, else a click) and
              Ctrl+C on a Cyrillic layout (the key's value is "с") during a
              run: the report, status 9, the animation stopped, no copy; then
              a whole run again from the page's control, as exact as the first
  no-context  a browser that gives no 2D context: the failure line, status 0
  zoom        the drawing area at 2 and 1.5 screen pixels to a CSS pixel:
              2 and 1 screen pixels a canvas pixel, in the palette's colours only
  from-disk   the page opened as a file, with no server: the animation starts
  fault       a script error in the middle of a run: the page says what
              happened and offers neither "Run again" nor "Break"
  hidden      a whole run in a background tab, the browser's throttling on
              (its timers on the page's own thread slowed): as exact as a
              visible run, and within 1.5 times its time
  no-worker   a browser that cannot hand a canvas to a worker: the page
              says so and offers no control
  unstarted   each way the program cannot start (a security policy that
              refuses WebAssembly or the program's thread, a browser
              without WebAssembly, a module or script cut short, no memory
              for the module): within seconds the page says why, offers no
              control and never said the program was running
  no-script   a security policy that lets no script (and no style, or only
              the page's style) run, the page coming over a slow link: the
              page says so once it has all arrived, and shows nothing else;
              with scripts allowed it never says so
  break-starting  Break pressed before the program's thread has run its
              script (held until then): the run ends as a break does,
              with its report
  policy      the security policy the build names (_headers): a whole run
              under it, and no error or refusal in the console
  new-build   the page kept by its service worker, then a new build on the
              server: the next load shows it, it alone is kept (one cache,
              the page's files once each, whatever the addresses visited),
              and with the server gone it plays
  served      the page served by scripts/serve-web.sh: each text file as
              its brotli or gzip copy or itself, as the browser accepts,
              with Vary; a first visit gets the page once, compressed, and
              plays and keeps it, nothing in the browser's own console

What an engine's driver cannot do is printed with its reason and counted as
skipped; a case that cannot run at all ends the program with status 77.
"""

import argparse
import base64
import contextlib
import functools
import gzip
import hashlib
import http.server
import io
import math
import os
import pathlib
import re
import shutil
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

from PIL import Image

import browsers

WIDTH, DEPTH = 800, 816
FAILURE_LINE = "Sorry, graphics doesn't work\r\n"
BREAK_REPORT = "#RTS: unhandled exception #21: USER BREAK\r\n\r\n#RTS: Can't create file errinfo.$$$\r\n"
# A whole run is 14.7 s of pauses; this is far beyond any slow machine's run.
PAUSES_S = 294 * 0.050
RUN_LIMIT_S = 120
SAMPLE_EVERY_S = 0.15
# Samples spread over a run: one in each of so many equal parts of it, at
# least, and so many different moments among them.
RUN_PARTS = 4
LEAST_MOMENTS = 4
# A run in a background tab takes at most this much longer than in front:
# far less than throttling would add (a 50 ms pause throttled to a second is
# 20 times longer), and more than a busy machine's turns between two runs do.
# The pace itself is measured by bench/bench-web.sh.
HIDDEN_RUN_LIMIT = 1.5
# The 16 colours of the drawing area, from the tests' one table of them.
PALETTE = tuple(row.split()[0] for row in (pathlib.Path(__file__).parents[2] / "support" / "palette.txt")
                .read_text().splitlines() if row and not row.startswith("#"))

# The canvas as a PNG (lossless, and small for a picture of a few colours,
# so that a sample costs little even on a busy machine), read by the
# program's thread between two of its tasks; and whether a run is under way.
READ_CANVAS = """
const answer = await askProgram("canvas");
return [answer.running, answer.width, answer.height, answer.png, answer.rgba];
"""


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


# Put before the page's own script in every page the tests open: it keeps
# what the page writes to the browser's console, and every uncaught error,
# where any engine's driver can read them.
HARNESS = """
window.pageLog = [];
for (const level of ["log", "info", "warn", "error"]) {
    const original = console[level];
    console[level] = function (...parts) {
        pageLog.push([level, parts.map(String).join(" ")]);
        return original.apply(this, parts);
    };
}
addEventListener("error", (event) => pageLog.push(["error", "uncaught: " + event.message]));
addEventListener("unhandledrejection", (event) => pageLog.push(["error", "unhandled: " + event.reason]));
// What a security policy refused, on the page's thread and (below) the program's.
const refused = (where, event) => pageLog.push(["error", `${where} policy: ${event.effectiveDirective} refused ` +
                                                          `${event.blockedURI || "inline"}`]);
document.addEventListener("securitypolicyviolation", (event) => refused("page", event));

// Each read of the page's layout before the browser has shown its first
// frame (the first task after it): what the start-up script forced the
// browser to lay out, with where it was read.
window.earlyLayoutReads = [];
{
    let shown = false;
    requestAnimationFrame(() => setTimeout(() => { shown = true; }));
    const note = (name) => {
        if (!shown)
            earlyLayoutReads.push(name + ": " + new Error().stack);
    };
    for (const name of ["getBoundingClientRect", "getClientRects"]) {
        const read = Element.prototype[name];
        Element.prototype[name] = function (...args) { note(name); return read.apply(this, args); };
    }
    const computed = getComputedStyle;
    window.getComputedStyle = function (...args) { note("getComputedStyle"); return computed.apply(this, args); };
    for (const [prototype, names] of [
             [Element.prototype, ["clientWidth", "clientHeight", "clientLeft", "clientTop", "scrollWidth",
                                  "scrollHeight", "scrollLeft", "scrollTop"]],
             [HTMLElement.prototype, ["offsetWidth", "offsetHeight", "offsetLeft", "offsetTop"]]])
        for (const name of names) {
            const property = Object.getOwnPropertyDescriptor(prototype, name);
            Object.defineProperty(prototype, name, {...property, get() { note(name); return property.get.call(this); }});
        }
}

// The program's thread: its errors go to the log too, and it answers the
// test's questions (WORKER_HARNESS).
window.programs = [];
const answers = new Map();
window.Worker = class extends Worker {
    constructor(...args) {
        super(...args);
        programs.push(this);
        this.addEventListener("error", (event) => pageLog.push(["error", "worker: " + event.message]));
        this.addEventListener("message", (event) => {
            if (event.data.kind == "test") {
                answers.get(event.data.id)(event.data.answer);
                answers.delete(event.data.id);
            } else if (event.data.kind == "test-refused") {
                refused("worker", event.data);
            }
        });
    }
};
let asked = 0;
window.askProgram = (question) => new Promise((resolve) => {
    answers.set(++asked, resolve);
    programs[0].postMessage({kind: "test", id: asked, question: question});
});
"""

# Put before the program's own script, on its thread: what the program's
# thread tells the page, each with its time (ms since 1970), and answers to
# the test: the canvas as a PNG, whether a run is under way.
WORKER_HARNESS = """
const testClock = performance.now.bind(performance);
const testTimeline = [];
const testGetContext = OffscreenCanvas.prototype.getContext;
const base64 = (buffer) => {
    const bytes = new Uint8Array(buffer);
    let text = "";
    for (let at = 0; at < bytes.length; at += 0x8000)
        text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
    return btoa(text);
};
{
    const tell = postMessage.bind(self);
    self.postMessage = (message, ...rest) => {
        if (!message.kind.startsWith("test"))
            testTimeline.push([message.kind, performance.timeOrigin + testClock()]);
        return tell(message, ...rest);
    };
    addEventListener("securitypolicyviolation", (event) => self.postMessage(
        {kind: "test-refused", effectiveDirective: event.effectiveDirective, blockedURI: event.blockedURI}));
    addEventListener("message", async (event) => {
        const {kind, id, question} = event.data;
        if (kind != "test")
            return;
        const program = Module.program;
        const answer = {running: program?.running, timeline: testTimeline};
        const {canvas, context} = program;
        // The canvas's own pixels, as many as the screen shows it on.
        answer.pixels = canvas ? [canvas.width, canvas.height] : null;
        if (question == "canvas" && context) {
            // A copy now, the picture as it is between two of the program's
            // tasks: one pixel of each square of the canvas's that shows one
            // of the program's.
            const scale = program.scale ?? 1;
            const width = canvas.width / scale, height = canvas.height / scale;
            const whole = new OffscreenCanvas(canvas.width, canvas.height);
            const wholeContext = testGetContext.call(whole, "2d");
            wholeContext.drawImage(canvas, 0, 0);
            const shown = new Uint32Array(wholeContext.getImageData(0, 0, canvas.width, canvas.height).data.buffer);
            const picture = new ImageData(width, height);
            const pixels = new Uint32Array(picture.data.buffer);
            for (let y = 0; y < height; ++y)
                for (let x = 0; x < width; ++x)
                    pixels[y * width + x] = shown[y * scale * canvas.width + x * scale];
            const copy = new OffscreenCanvas(width, height);
            testGetContext.call(copy, "2d").putImageData(picture, 0, 0);
            Object.assign(answer, {width, height});
            try {
                answer.png = base64(await (await copy.convertToBlob()).arrayBuffer());
            } catch (error) {
                // WebKitGTK cannot read a blob on a page opened from disk:
                // then the pixels themselves, red, green, blue, alpha.
                answer.rgba = base64(picture.data.buffer);
            }
        }
        self.postMessage({kind: "test", id: id, answer: answer});
    });
}
"""

# A browser that gives the program no 2D context.
NO_CONTEXT = "OffscreenCanvas.prototype.getContext = function () { return null; };"

# A browser that cannot hand a canvas to a worker.
NO_WORKER_CANVAS = "delete HTMLCanvasElement.prototype.transferControlToOffscreen;"

# A script error in the middle of a run: the clock the pauses read fails
# after a while, wherever the program is.
FAULT = """
let readings = 0;
performance.now = () => {
    if (Module.program.running && ++readings > 3000)
        throw new Error("the test's fault");
    return testClock();
};
"""

# In a background tab: when the page is hidden (each change, with its time),
# and how often a timer of 50 ms on the page's own thread comes back, which
# the browser's throttling slows there.
WATCH_VISIBILITY = """
window.visibility = [];
const noteVisibility = () => visibility.push([document.visibilityState, performance.timeOrigin + performance.now()]);
noteVisibility();
document.addEventListener("visibilitychange", noteVisibility);
window.pageTimers = [];
const tick = () => { pageTimers.push(performance.timeOrigin + performance.now()); setTimeout(tick, 50); };
tick();
"""

PROGRAM_SCRIPT = b'<script id="program" type="text/js-worker">'


def with_prelude(page_html, prelude, worker_prelude=""):
    """The page with a script of the test's put before everything of its
    own, and one before the program's, on its thread."""
    if worker_prelude:
        if PROGRAM_SCRIPT not in page_html:
            raise Failure("the page holds no program script to put the test's hooks in")
        page_html = page_html.replace(PROGRAM_SCRIPT, PROGRAM_SCRIPT + b"\n" + worker_prelude.encode() + b"\n", 1)
    if prelude:
        page_html = page_html.replace(b"<head>", b"<head><script>" + prelude.encode() + b"</script>", 1)
    return page_html


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    prelude = ""
    worker_prelude = ""
    # The Content-Security-Policy header sent with every file, if any.
    policy = None
    # What the page is made into before it is sent (a damaged copy, say).
    edit = staticmethod(lambda page_html: page_html)
    # An event that /hold is answered only after (a threading.Event), if any.
    hold = None
    # The page sent in parts over so many seconds, as over a slow link; the
    # time (time.time()) just before its last part is sent goes into the
    # list last_part, if given.
    trickle_s = 0
    last_part = None

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.hold and self.path == "/hold":
            self.hold.wait(RUN_LIMIT_S)
            return self.send_page(b"")
        if urllib.parse.urlsplit(self.path).path not in ("/", "/index.html"):
            return super().do_GET()
        page_html = self.edit(pathlib.Path(self.directory, "index.html").read_bytes())
        self.send_page(with_prelude(page_html, self.prelude, self.worker_prelude))

    def end_headers(self):
        if self.policy:
            self.send_header("Content-Security-Policy", self.policy)
        super().end_headers()

    def send_page(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        parts = TRICKLE_PARTS if self.trickle_s and body else 1
        for part in range(parts):
            if part:
                time.sleep(self.trickle_s / (parts - 1))
            if part == parts - 1 and self.last_part is not None:
                self.last_part.append(time.time())
            self.wfile.write(body[len(body) * part // parts:len(body) * (part + 1) // parts])
            self.wfile.flush()


class Server(http.server.ThreadingHTTPServer):
    # A connection the browser opened ahead and never used must not hold up
    # the end of a case.
    block_on_close = False


def hash_source(text):
    """A security policy's source that allows an inline element of this text."""
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def documented_policy(folder):
    """The Content-Security-Policy header the build says a host should send."""
    found = re.search(r"^\s*Content-Security-Policy: (.+)$", pathlib.Path(folder, "_headers").read_text(), re.M)
    expect(found, f"{folder}/_headers names no Content-Security-Policy")
    return found.group(1)


@contextlib.contextmanager
def served(folder, prelude="", worker_prelude="", harness=True, policy=None, edit=None, hold=None, trickle_s=0,
           last_part=None):
    """The folder over HTTP on 127.0.0.1, on a port the server picks; its
    page with the test's scripts before its own (the harness's too, unless
    told not), made into edit(page) first if asked. With a policy, every
    file comes with that Content-Security-Policy, the test's own script
    allowed by its hash beside the page's."""
    if harness:
        prelude, worker_prelude = HARNESS + prelude, WORKER_HARNESS + worker_prelude
    if policy and prelude:
        policy = policy.replace("script-src ", f"script-src {hash_source(prelude)} ", 1)
    settings = {"prelude": prelude, "worker_prelude": worker_prelude, "policy": policy, "hold": hold,
                "trickle_s": trickle_s, "last_part": last_part}
    if edit:
        settings["edit"] = staticmethod(edit)
    handler = type("Handler", (QuietHandler,), settings)
    server = Server(("127.0.0.1", 0), functools.partial(handler, directory=folder))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    print(f"the page's server listens on port {server.server_address[1]}")
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


class Page:
    """One page in the browser, and what a user or the test sees of it."""

    def __init__(self, browser, folder, checker, scratch):
        self.browser, self.folder, self.checker, self.scratch = browser, folder, checker, scratch
        self.pictures = os.path.join(scratch, "pictures")
        os.makedirs(self.pictures, exist_ok=True)
        self.saved = 0
        self.skipped = []
        self.servers = contextlib.ExitStack()

    def skip(self, reason):
        print(f"SKIPPED in {self.browser.name}: {reason}")
        self.skipped.append(reason)

    def load(self, prelude="", worker_prelude="", **serving):
        self.browser.open(self.servers.enter_context(served(self.folder, prelude, worker_prelude, **serving)))

    def close(self):
        self.servers.close()

    def load_from_disk(self):
        """The page as a file of its own in the scratch folder, with the test's script."""
        copy = pathlib.Path(self.scratch, "index.html")
        copy.write_bytes(with_prelude(pathlib.Path(self.folder, "index.html").read_bytes(), HARNESS, WORKER_HARNESS))
        self.browser.open(copy.resolve().as_uri())

    def run(self, body, *args):
        return self.browser.run(body, *args)

    def exit_status(self):
        """The status the page shows for the last run; None while one runs."""
        status = self.run("return document.getElementById('status').dataset.exitStatus;")
        return None if status is None else int(status)

    def program_state(self):
        """Whether a run is under way on the program's thread, and what that
        thread has told the page, each with its time."""
        answer = self.browser.run_async('return await askProgram("state");')
        return answer["running"], answer["timeline"]

    def running(self):
        return self.program_state()[0]

    def last_run_s(self):
        """How long the last whole run took on the program's thread: from
        the drawing area's opening to the exit."""
        _, timeline = self.program_state()
        opened = [time for kind, time in timeline if kind == "open"]
        ended = [time for kind, time in timeline if kind == "exit"]
        expect(opened and ended and ended[-1] > opened[-1], f"no whole run in {timeline}")
        return (ended[-1] - opened[-1]) / 1000

    def status_text(self):
        return self.run("return document.getElementById('status').textContent;")

    def panel(self):
        return self.run("return document.getElementById('console').textContent;")

    def disabled(self, element_id):
        return self.run("return document.getElementById(arguments[0]).disabled;", element_id)

    def console(self):
        return self.run("return pageLog;")

    def console_errors(self):
        return [text for level, text in self.console() if level == "error"]

    def save_rgb(self, width, height, rgb):
        expect((width, height) == (WIDTH, DEPTH), f"the picture is {width}x{height}, not {WIDTH}x{DEPTH}")
        self.saved += 1
        path = os.path.join(self.pictures, f"{self.saved:04}.rgb")
        with open(path, "wb") as file:
            file.write(rgb)
        return path

    def read_canvas(self, during_run=False):
        """The canvas as a raw RGB file; with during_run, None if no run is
        under way."""
        running, width, height, png, rgba = self.browser.run_async(READ_CANVAS)
        if during_run and not running:
            return None
        expect(png or rgba, "the program's thread has no canvas to read")
        if png:
            image = Image.open(io.BytesIO(base64.b64decode(png))).convert("RGB")
        else:
            image = Image.frombytes("RGBA", (width, height), base64.b64decode(rgba)).convert("RGB")
        expect(image.size == (width, height), f"the canvas is {width}x{height}, its picture {image.size}")
        return self.save_rgb(width, height, image.tobytes())

    def screenshot(self, keep_as=None):
        """The page on the screen; the drawing area cut out of it as a raw
        RGB file. With keep_as, the whole screenshot is kept there too."""
        png = self.browser.screenshot_png()
        if keep_as:
            with open(keep_as, "wb") as file:
                file.write(png)
        box = self.run("const box = document.getElementById('graph').getBoundingClientRect();"
                       "return [box.left, box.top, box.width, box.height];")
        expect(box[2:] == [WIDTH, DEPTH], f"the drawing area is {box[2]}x{box[3]} on the screen")
        image = Image.open(io.BytesIO(png)).convert("RGB")
        left, top = int(box[0]), int(box[1])
        expect((left, top) == (box[0], box[1]), f"the drawing area is not on whole pixels: {box}")
        area = image.crop((left, top, left + WIDTH, top + DEPTH))
        return self.save_rgb(area.width, area.height, area.tobytes())

    def wait_for_fit(self, ratio, view=None):
        """Until the page has fitted itself to a screen of `ratio` pixels to
        a CSS pixel (and a view of `view` CSS pixels): the page fits as the
        browser tells it of the change (resize and media query events),
        which it does before the frame callbacks of the next frame."""
        deadline = time.monotonic() + 30
        while True:
            shown = self.browser.run_async(
                "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
                "return [devicePixelRatio, innerWidth, innerHeight];")
            if shown[0] == ratio and (view is None or tuple(shown[1:]) == tuple(view)):
                break
            expect(time.monotonic() < deadline, f"the page shows {shown}, not the screen asked for")
        # The program's thread keeps the canvas at as many pixels as the
        # screen shows it on, where that is at least one a canvas pixel; it
        # hears of a new fit a moment later.
        while True:
            width, height = self.run(
                "const box = document.getElementById('graph').getBoundingClientRect();"
                "return [box.width, box.height];")
            wanted = [max(round(width * ratio), WIDTH), max(round(height * ratio), DEPTH)]
            pixels = self.browser.run_async('return (await askProgram("state")).pixels;')
            if pixels == wanted:
                return
            expect(time.monotonic() < deadline, f"the program's canvas is {pixels} pixels, not {wanted}")
            time.sleep(0.05)

    def zoomed_screenshot(self, scale):
        """The drawing area on a screen of `scale` pixels to a CSS pixel,
        cut out of a screenshot, as a PIL image: from the screen pixel the
        browser puts its edge on (the nearest, halves up), as many as it
        has; and the colours of the ring of pixels around it."""
        self.browser.set_scale(scale)
        self.wait_for_fit(scale)
        # The page fits again when its controls change (the run's end, say):
        # a screenshot counts only if the drawing area stood still around it.
        measure = ("const box = document.getElementById('graph').getBoundingClientRect();"
                   "return [box.left, box.top, box.width, box.height];")
        deadline = time.monotonic() + 30
        while True:
            before = self.run(measure)
            png = self.browser.screenshot_png()
            left, top, width, height = self.run(measure)
            if before == [left, top, width, height]:
                break
            expect(time.monotonic() < deadline,
                   f"the drawing area keeps moving: {before}, then {[left, top, width, height]}")
        image = Image.open(io.BytesIO(png)).convert("RGB")
        first_x, first_y = math.floor(left * scale + 0.5), math.floor(top * scale + 0.5)
        last_x, last_y = first_x + round(width * scale) - 1, first_y + round(height * scale) - 1
        ring = [image.getpixel((x, y)) for x in range(first_x - 1, last_x + 2) for y in (first_y - 1, last_y + 1)]
        ring += [image.getpixel((x, y)) for y in range(first_y, last_y + 1) for x in (first_x - 1, last_x + 1)]
        return image.crop((first_x, first_y, last_x + 1, last_y + 1)), ring

    def moments(self, files):
        """The moment of the cycle that each picture shows, or a failure."""
        result = subprocess.run([self.checker, *files], capture_output=True, text=True, check=False)
        lines = result.stdout.splitlines()
        expect(result.returncode == 0,
               "pictures that show no moment of the animation:\n" +
               "\n".join(line for line in lines if ": moment " not in line) + result.stderr)
        return [int(line.rsplit(" ", 1)[1]) for line in lines]

    def watch_run(self, screenshot_after_s=None, keep_screenshot=None, runs_before=0, sample=True):
        """Samples the canvas, if asked, until the run ends (the program's
        thread has told of runs_before + 1 exits); returns the samples with
        the time each was read, the time the end was seen, and the
        screenshot's picture, if one was asked for: that long after the
        first sample, when the drawing area is shown (a busy machine may
        take seconds to make the module ready)."""
        samples, shot = [], None
        start = time.monotonic()
        while True:
            running, timeline = self.program_state()
            if [kind for kind, _ in timeline].count("exit") > runs_before:
                break
            if time.monotonic() - start >= RUN_LIMIT_S:
                # How far it got: whether it paints on, slowly, or stands still.
                shown = [f"{when - start:.1f} s: moment {moment}" for (when, _), moment in
                         zip(samples[-3:], self.moments([picture for _, picture in samples[-3:]]))]
                raise Failure(f"the run has not ended after {RUN_LIMIT_S} s (running: {running}; {len(samples)} "
                              f"samples, the last {shown}; the program's thread told, ms since 1970: {timeline})")
            read_at = time.monotonic()
            picture = self.read_canvas(during_run=True) if running and sample else None
            read_s = time.monotonic() - read_at
            if picture:
                samples.append((time.monotonic(), picture))
            if (shot is None and screenshot_after_s is not None and samples
                    and time.monotonic() - samples[0][0] > screenshot_after_s):
                shot = self.screenshot(keep_screenshot)
            # A read of the canvas costs the program's thread time: where one
            # takes long (a busy machine), the next waits as long, so that
            # reading takes at most half of the run's time.
            time.sleep(max(SAMPLE_EVERY_S, read_s))
        return samples, time.monotonic(), shot

    def wait_for_end(self, limit_s):
        deadline = time.monotonic() + limit_s
        while self.exit_status() is None:
            expect(time.monotonic() < deadline, f"the program has not ended {limit_s} s after the break")
            time.sleep(0.02)

    def wait_until_painting(self):
        deadline = time.monotonic() + 60
        while True:
            picture = self.read_canvas(during_run=True)
            if picture and self.moments([picture]) != [0]:
                return
            expect(time.monotonic() < deadline, "no block painted 60 s after the start")
            time.sleep(0.1)

    def wait_for_status(self, limit_s=RUN_LIMIT_S):
        """Until the page shows the exit status of the run the program's
        thread ended (the page hears of it a moment later)."""
        deadline = time.monotonic() + limit_s
        while self.exit_status() is None:
            expect(time.monotonic() < deadline, f"the page shows no exit status {limit_s} s after the end")
            time.sleep(0.02)

    def expect_whole_run(self, name, runs_before=0, sample=True, **screenshot):
        """A whole run, watched: every sample exactly a moment, samples
        spread over the run however busy the machine (unless asked for
        none: reading the canvas costs the program's thread time), the run
        as long as its pauses at least, and its end. Returns the screenshot,
        if one was asked for, and how long the run took."""
        samples, end, shot = self.watch_run(runs_before=runs_before, sample=sample, **screenshot)
        expect(samples or not sample, f"{name}: no canvas sample during the run")
        moments = []
        if sample:
            first = samples[0][0]
            parts = {min(int((when - first) / (end - first) * RUN_PARTS), RUN_PARTS - 1) for when, _ in samples}
            expect(len(parts) == RUN_PARTS, f"{name}: {len(samples)} canvas samples, in only {len(parts)} of the "
                                            f"{RUN_PARTS} equal parts of the run")
            moments = self.moments([picture for _, picture in samples])
            expect(len(set(moments)) >= LEAST_MOMENTS,
                   f"{name}: the samples show only the moments {sorted(set(moments))}")
        self.wait_for_status()
        expect(self.exit_status() == 0, f"{name}: exit status {self.exit_status()}")
        expect(self.status_text() == "The program ended with exit status 0.",
               f"{name}: the page says {self.status_text()!r}")
        expect(self.panel() == "", f"{name}: the program wrote {self.panel()!r}")
        expect(self.moments([self.read_canvas()]) == [0], f"{name}: the drawing area is not black at the end")
        seconds = self.last_run_s()
        expect(seconds >= PAUSES_S, f"{name}: the run took {seconds:.3f} s, less than its {PAUSES_S:.1f} s of pauses")
        watched = (f"{len(samples)} canvas samples over the run, each a moment of the animation "
                   f"({len(set(moments))} different ones)" if sample else "not sampled")
        print(f"{name}: {seconds:.3f} s; {watched}; black at the end")
        return shot, seconds

    def count_copies(self):
        """Selects text on the page and counts the browser's copies from now on."""
        self.run("""
            if (window.copies === undefined)
                document.addEventListener("copy", () => ++window.copies);
            window.copies = 0;
            const range = document.createRange();
            range.selectNodeContents(document.querySelector(".window h2"));
            getSelection().removeAllRanges();
            getSelection().addRange(range);""")

    def copies(self):
        return self.run("return window.copies;")

    def press_ctrl_cyrillic_c(self):
        """Ctrl and the key C on a Cyrillic layout: its value is "с", its
        place KeyC. Where the driver cannot send that, the page gets the
        same key from a script (untrusted), and the skip is counted."""
        try:
            return self.browser.press_ctrl_key("\u0441", "KeyC", 67)
        except browsers.Unsupported as reason:
            self.skip(f"{reason}; the page gets the key from a script instead")
            self.run("""document.body.dispatchEvent(new KeyboardEvent("keydown", {
                key: "\u0441", code: "KeyC", ctrlKey: true, bubbles: true, cancelable: true}));""")
            return "untrusted"


def case_run(page, screenshot_path):
    page.load()
    shot, _ = page.expect_whole_run("run", screenshot_after_s=3, keep_screenshot=screenshot_path)
    expect(shot is not None, "no screenshot was taken during the run")
    (moment,) = page.moments([shot])
    print(f"run: the screenshot shows the drawing area at 800x816, moment {moment} of the cycle")
    errors = page.console_errors()
    expect(errors == [], f"errors in the browser's console: {errors}")
    forced = page.run("return earlyLayoutReads;")
    expect(forced == [], f"the page's layout was read before its first frame: {forced}")
    print("run: nothing read the page's layout before its first frame")


def case_break(page, _):
    page.load()
    ways = (("Ctrl+C", lambda: page.browser.press_ctrl_c() or "trusted"),
            ("Pause", lambda: page.browser.press_pause() or "trusted"),
            ("the Break control", lambda: page.browser.tap("break")),
            ("Ctrl+C on a Cyrillic layout", page.press_ctrl_cyrillic_c))
    for breaks, (name, press) in enumerate(ways):
        page.wait_until_painting()
        expect(not page.disabled("break"), f"{name}: the Break control is not offered during the run")
        page.count_copies()
        how = press()
        page.wait_for_end(30)
        expect(page.exit_status() == 9, f"{name}: exit status {page.exit_status()}")
        expect(page.panel() == BREAK_REPORT, f"{name}: the panel shows {page.panel()!r}")
        expect(page.status_text() == "The program ended with exit status 9.",
               f"{name}: the page says {page.status_text()!r}")
        expect(page.disabled("break"), f"{name}: the Break control is still offered after the end")
        expect(page.copies() == 0, f"{name}: the browser copied the selection")
        stopped = page.read_canvas()
        time.sleep(0.5)
        (moment,) = page.moments([stopped])
        expect(moment != 0, f"{name}: nothing painted before the break")
        with open(stopped, "rb") as before, open(page.read_canvas(), "rb") as after:
            expect(before.read() == after.read(), f"{name}: the animation went on after the break")
        print(f"{name} ({how}): the report, status 9, the animation stopped at moment {moment}, no copy")
        # With no program running the keys are the browser's again.
        page.browser.press_ctrl_c()
        expect(page.copies() == 1, f"{name}: Ctrl+C after the end did not copy")
        page.browser.click("again")
        expect([kind for kind, _ in page.program_state()[1]].count("exit") == breaks + 1,
               f"{name}: the program's thread told of another end")
    page.expect_whole_run("run again", runs_before=len(ways))
    # Standard error is the browser's console's errors: the report, line by
    # line (its blank line left out), once a break, and nothing else.
    report = [line for line in BREAK_REPORT.replace("\r", "").splitlines() if line]
    errors = page.console_errors()
    expect(errors == report * len(ways), f"errors in the browser's console: {errors}")


def case_no_context(page, _):
    page.load(worker_prelude=NO_CONTEXT)
    page.wait_for_end(20)
    expect(page.exit_status() == 0, f"exit status {page.exit_status()}")
    expect(page.panel() == FAILURE_LINE, f"the panel shows {page.panel()!r}")
    expect(page.run("return document.getElementById('window').hidden;"), "a drawing area is shown")
    logged = page.console()
    expect(["log", "Sorry, graphics doesn't work"] in logged,
           f"the failure line is not in the browser's console: {logged}")
    errors = page.console_errors()
    expect(errors == [], f"errors in the browser's console: {errors}")
    print("no-context: the failure line, status 0")


def case_zoom(page, _):
    page.load()
    page.wait_until_painting()
    # Twice the pixels: each canvas pixel is a square of 2 by 2 of its colour.
    # (The case starts the browser at 2, for an engine that cannot change it.)
    area, _ = page.zoomed_screenshot(2)
    expect(area.size == (2 * WIDTH, 2 * DEPTH), f"at 2x the drawing area is {area.size}")
    canvas = area.resize((WIDTH, DEPTH), Image.Resampling.NEAREST)
    expect(canvas.resize(area.size, Image.Resampling.NEAREST).tobytes() == area.tobytes(),
           "at 2x the canvas pixels are not squares of 2 by 2")
    (moment,) = page.moments([page.save_rgb(WIDTH, DEPTH, canvas.tobytes())])
    print(f"zoom: at 2x moment {moment}, square pixels")
    # One and a half: two screen pixels a canvas pixel do not fit, one does;
    # never a colour between two.
    try:
        area = page.zoomed_screenshot(1.5)
    except browsers.Unsupported as reason:
        page.skip(f"zoom at 1.5x: {reason}")
        return
    inside, ring = area
    colours = {colour for _, colour in inside.getcolors(maxcolors=1 << 24)}
    palette = {tuple(bytes.fromhex(colour)) for colour in PALETTE}
    expect(inside.size == (WIDTH, DEPTH), f"at 1.5x the drawing area is {inside.size}")
    expect(colours <= palette, f"at 1.5x colours outside the palette: {sorted(colours - palette)[:8]}")
    # The frame and title around it show none of the palette's colours:
    # the drawing area ends exactly at those pixels, not one further.
    expect(not set(ring) & palette, f"at 1.5x the pixels around the drawing area show the palette's "
                                    f"{sorted(set(ring) & palette)}: it is larger than {inside.size}")
    print(f"zoom: at 1.5x exactly {inside.size[0]}x{inside.size[1]} screen pixels, {len(colours)} colours, "
          "all of the palette, none around it")


def case_from_disk(page, _):
    page.load_from_disk()
    page.wait_until_painting()
    errors = page.console_errors()
    expect(errors == [], f"errors in the browser's console: {errors}")
    print("from-disk: the page plays from a file:// address")


def case_fault(page, _):
    page.load(worker_prelude=FAULT)
    deadline = time.monotonic() + 30
    while page.run("return document.getElementById('status').dataset.failed;") is None:
        expect(time.monotonic() < deadline, f"no fault shown; the page says {page.status_text()!r}")
        expect(page.exit_status() is None, f"the run ended with status {page.exit_status()}")
        time.sleep(0.05)
    expect(page.status_text() == "The program failed: Error: the test's fault",
           f"the page says {page.status_text()!r}")
    expect(page.disabled("again") and page.disabled("break"), "a control is still offered after the fault")
    expect(not page.running(), "the page says the program still runs")
    errors = page.console_errors()
    expect(any("the test's fault" in error for error in errors), f"the fault is not in the console: {errors}")
    print("fault: the page names the error and offers neither Run again nor Break")


def case_no_worker(page, _):
    page.load(NO_WORKER_CANVAS)
    deadline = time.monotonic() + 30
    while page.run("return document.getElementById('status').dataset.failed;") is None:
        expect(time.monotonic() < deadline, f"the page says {page.status_text()!r}")
        time.sleep(0.05)
    expect("cannot hand the drawing area to a thread of its own" in page.status_text(),
           f"the page says {page.status_text()!r}")
    expect(page.disabled("again") and page.disabled("break"), "a control is offered")
    expect(page.run("return document.getElementById('window').hidden;"), "a drawing area is shown")
    errors = page.console_errors()
    expect(errors == [], f"errors in the browser's console: {errors}")
    print(f"no-worker: the page says {page.status_text()!r}")


def case_hidden(page, _):
    page.load(WATCH_VISIBILITY)
    _, visible_s = page.expect_whole_run("in front", sample=False)
    # The next run starts as the page goes behind another tab, and runs
    # there to its end.
    page.run("""document.addEventListener("visibilitychange", () => {
                    if (document.hidden) document.getElementById("again").click(); }, {once: true});""")
    page.browser.hide_page()
    _, hidden_s = page.expect_whole_run("behind another tab", runs_before=1, sample=False)
    _, timeline = page.program_state()
    opened = [when for kind, when in timeline if kind == "open"][-1]
    ended = [when for kind, when in timeline if kind == "exit"][-1]
    changes = page.run("return visibility;")
    shown = [state for state, when in changes if when <= opened][-1]
    expect(shown == "hidden", f"the page was {shown} as the run started: {changes}")
    expect(all(state == "hidden" for state, when in changes if opened < when < ended),
           f"the page came in front during the run: {changes}")
    # Proof that the browser throttles the background tab: its own timer of
    # 50 ms came back at most half as often.
    turns = len([when for when in page.run("return pageTimers;") if opened < when < ended])
    unthrottled = (ended - opened) / 50
    expect(turns < unthrottled / 2, f"the page's own 50 ms timer came back {turns} times in the {hidden_s:.1f} s "
                                    "run: the browser did not throttle the background tab")
    expect(hidden_s <= HIDDEN_RUN_LIMIT * visible_s,
           f"behind another tab the run took {hidden_s:.3f} s, {hidden_s / visible_s:.3f} times the "
           f"{visible_s:.3f} s in front")
    print(f"hidden: {hidden_s:.3f} s behind another tab (the page's own 50 ms timer came back {turns} times, "
          f"throttled), {visible_s:.3f} s in front: {hidden_s / visible_s:.3f} times")


# Every text the status line shows, from the page's first script on.
STATUS_HISTORY = """
window.statusTexts = [];
new MutationObserver(() => {
    const status = document.getElementById("status");
    if (status && status.textContent != statusTexts[statusTexts.length - 1])
        statusTexts.push(status.textContent);
}).observe(document, {subtree: true, childList: true, characterData: true});
"""
# A bound only a hang reaches: the page says why its program cannot start
# within a few seconds.
START_LIMIT_S = 30


def damage_module(page_html):
    """The program's WebAssembly module cut to half its length, as a
    download cut short leaves it."""
    # The module's bytes begin with "\0asm".
    prefix = b"data:application/octet-stream;base64,"
    start = page_html.index(prefix + base64.b64encode(b"\0asm")[:5]) + len(prefix)
    end = page_html.index(b'"', start)
    return page_html[:start] + page_html[start:start + (end - start) // 8 * 4] + page_html[end:]


def truncate_program(page_html):
    """The program's script cut in the middle of its runtime."""
    start = page_html.index(PROGRAM_SCRIPT) + len(PROGRAM_SCRIPT)
    end = page_html.index(b"</script>", start)
    return page_html[:start] + page_html[start:(start + end) // 2] + page_html[end:]


# Ways the program cannot start: what the test does, and what the page
# then says.
def unstarted_cases(folder):
    policy = documented_policy(folder)
    expect("'wasm-unsafe-eval'" in policy and "worker-src 'self' blob:" in policy and "trusted-types diamond" in policy,
           f"the policy is {policy}")
    reason = "The program could not start: "
    return (
        ("a policy without 'wasm-unsafe-eval'", {"policy": policy.replace(" 'wasm-unsafe-eval'", "")},
         reason + "this page's security policy does not allow WebAssembly."),
        ("a policy with worker-src 'self' only", {"policy": policy.replace("worker-src 'self' blob:",
                                                                           "worker-src 'self'")},
         reason + "this page's security policy does not allow its thread (a worker from a blob: address)."),
        ("a policy that allows no Trusted Types policy of the page's",
         {"policy": policy.replace("trusted-types diamond", "trusted-types 'none'")},
         reason + "this page's security policy does not allow its Trusted Types policy (diamond)."),
        ("a browser without WebAssembly", {"worker_prelude": "delete self.WebAssembly;"},
         reason + "this browser does not run WebAssembly (it is missing or turned off)."),
        ("a module cut short", {"edit": damage_module}, reason + "its WebAssembly module is damaged (CompileError"),
        ("no memory for the module", {"worker_prelude": """
            // As the browser refuses a module's memory: an instance with none is made.
            const makeInstance = WebAssembly.Instance;
            WebAssembly.Instance = function (module, ...rest) {
                if (WebAssembly.Module.exports(module).some((item) => item.kind == "memory"))
                    throw new RangeError("Out of memory: Cannot allocate Wasm memory for new instance");
                return new makeInstance(module, ...rest);
            };"""}, reason + "the browser could not give it the memory it needs (RangeError: Out of memory"),
        ("the program's script cut short", {"edit": truncate_program}, reason + "its thread did not start"),
    )


def case_unstarted(page, _):
    for name, serving, said in unstarted_cases(page.folder):
        started = time.monotonic()
        page.load(STATUS_HISTORY, **serving)
        while page.run("return document.getElementById('status').dataset.failed;") is None:
            expect(time.monotonic() - started < START_LIMIT_S,
                   f"{name}: after {START_LIMIT_S} s the page says {page.status_text()!r}")
            time.sleep(0.05)
        seconds = time.monotonic() - started
        text = page.status_text()
        expect(text.startswith(said), f"{name}: the page says {text!r}, not {said!r}")
        shown = page.run("""return ["run", "again", "break"].filter((id) => {
            const control = document.getElementById(id);
            return !control.disabled && control.checkVisibility(); });""")
        expect(shown == [], f"{name}: {shown} still offered")
        expect(page.run("return document.getElementById('window').checkVisibility();") is False,
               f"{name}: a drawing area is shown")
        history = page.run("return statusTexts;")
        expect(not any("running" in said for said in history), f"{name}: the page said {history}")
        print(f"{name}: in {seconds:.1f} s the page says {text!r} (before: {history[:-1]})")
        page.close()


# When the page first shows what it says where its script has not run
# (ms since 1970), watched from before the page's own script.
WATCH_NO_SCRIPT = """
window.noScriptShown = null;
const watchNoScript = () => {
    const said = document.getElementById("no-script");
    const style = said && getComputedStyle(said);
    if (style && style.display != "none" && style.visibility == "visible")
        noScriptShown = Date.now();
    else
        setTimeout(watchNoScript, 20);
};
watchNoScript();
"""
# The page sent over this long, in so many parts: longer than a page whose
# words came some seconds after its first paint would take to say them.
TRICKLE_S = 6
TRICKLE_PARTS = 13


def case_no_script(page, _):
    policy = documented_policy(page.folder)
    style = re.search(r"style-src ('sha256-[^']+')", policy).group(1)
    watcher = hash_source(WATCH_NO_SCRIPT)
    for name, policy in (("no script and no style allowed", "default-src 'none'"),
                         ("the style allowed, no script", f"default-src 'none'; style-src {style}")):
        # Over a slow link: the words only once the page has arrived.
        last_part = []
        started = time.monotonic()
        page.load(WATCH_NO_SCRIPT, harness=False, policy=f"{policy}; script-src {watcher}", trickle_s=TRICKLE_S,
                  last_part=last_part)
        # The driver's own scripts run whatever the page's policy.
        while not page.run("""const said = document.getElementById("no-script");
                              if (!said || getComputedStyle(said).visibility != "visible") return false;
                              const box = said.getBoundingClientRect();
                              return box.height > 0 && box.bottom <= innerHeight;"""):
            expect(time.monotonic() - started < START_LIMIT_S + TRICKLE_S,
                   f"{name}: after {START_LIMIT_S + TRICKLE_S} s the page shows no word of its script")
            time.sleep(0.05)
        seconds = time.monotonic() - started
        said = page.run("return document.getElementById('no-script').textContent.replace(/\\s+/g, ' ');")
        expect("has not run the page's script" in said, f"{name}: the page says {said!r}")
        shown = page.run("""return [...document.querySelectorAll("button, #status")].filter(
                                (element) => element.checkVisibility() && element.textContent.trim() != ""
                            ).map((element) => element.textContent);""")
        expect(shown == [], f"{name}: the page shows {shown} beside it")
        shown_at = page.run("return noScriptShown;")
        expect(last_part and shown_at is not None and shown_at >= last_part[0] * 1000,
               f"{name}: the words were shown at {shown_at}, before the page's last part was sent at {last_part}")
        print(f"{name}, the page sent over {TRICKLE_S} s: in {seconds:.1f} s the page says {said!r}, "
              f"{(shown_at - last_part[0] * 1000) / 1000:.2f} s after its last part was sent, and nothing else")
        page.close()
    # Scripts allowed, the same slow link: never a word of a script not run.
    page.load(WATCH_NO_SCRIPT, trickle_s=TRICKLE_S)
    page.wait_until_painting()
    expect(page.run("return noScriptShown;") is None, "the page said its script had not run, and it had")
    print(f"scripts allowed, the page sent over {TRICKLE_S} s: it plays and never says its script has not run")


# The program's thread is slow to start: its script waits, before the
# program's, until the test lets the server answer.
SLOW_START = """
const gate = new XMLHttpRequest();
gate.open("GET", location.origin + "/hold", false);
gate.send();
"""


def case_break_starting(page, _):
    hold = threading.Event()
    try:
        break_while_held(page, hold)
    finally:
        hold.set()


def break_while_held(page, hold):
    page.load(worker_prelude=SLOW_START, hold=hold)
    deadline = time.monotonic() + START_LIMIT_S
    while page.status_text() != "The program is starting.":
        expect(time.monotonic() < deadline, f"the page says {page.status_text()!r}")
        time.sleep(0.02)
    expect(not page.disabled("break"), "the Break control is not offered while the program starts")
    page.browser.click("break")
    pressed = page.run("return performance.timeOrigin + performance.now();")
    hold.set()
    page.wait_for_end(START_LIMIT_S)
    _, timeline = page.program_state()
    loaded = [when for kind, when in timeline if kind == "loaded"]
    expect(loaded and pressed < loaded[0], f"Break was pressed at {pressed}, after the program's thread "
                                            f"ran its script: {timeline}")
    expect(page.exit_status() == 9, f"exit status {page.exit_status()}")
    expect(page.panel() == BREAK_REPORT, f"the panel shows {page.panel()!r}")
    expect(page.disabled("break"), "the Break control is still offered after the end")
    print(f"break-starting: Break pressed {(loaded[0] - pressed) / 1000:.3f} s before the program's thread ran "
          "its script: the report, status 9")


# Said in the browser's console as a run ends: the test's mark, which the
# browser's own log shows when nothing else can be asked of the page.
MARK_END = """
new MutationObserver(() => {
    const status = document.getElementById("status");
    if (status && status.dataset.exitStatus !== undefined)
        console.log("test: the run ended with status " + status.dataset.exitStatus);
}).observe(document, {subtree: true, attributes: true, attributeFilter: ["data-exit-status"]});
"""

# Where the browser has Trusted Types: a script address the page's own
# policy did not make, refused (as every one would be with no such policy).
STRAY_WORKER = """
if (!self.trustedTypes)
    return null;
try {
    new Worker(URL.createObjectURL(new Blob([""], {type: "text/javascript"})));
    return "allowed";
} catch (error) {
    return error.name;
}
"""


def case_policy(page, _):
    policy = documented_policy(page.folder)
    print(f"policy: {policy}")
    expect("require-trusted-types-for 'script'" in policy, "the policy does not require Trusted Types")
    page.load(policy=policy)
    page.expect_whole_run("under the policy")
    errors = page.console_errors()
    expect(errors == [], f"errors in the browser's console: {errors}")
    # The browser's own console too, as it tells it: what it refused, what
    # of the policy it did not understand. WebKitWebDriver's session writes
    # none, so there a browser of its own plays a whole run too.
    if isinstance(page.browser, browsers.WebKit):
        with served(page.folder, prelude=MARK_END, harness=False, policy=policy) as url:
            with page.browser.own_console(url) as console:
                deadline = time.monotonic() + RUN_LIMIT_S
                while not any("test: the run ended" in line for line in console()):
                    expect(time.monotonic() < deadline, f"no end of the run in WebKitGTK's console: {console()}")
                    time.sleep(0.1)
                own = [line for line in console() if "test: the run ended with status 0" not in line]
    else:
        own = page.browser.own_console()
    expect(own == [], f"messages in {page.browser.name}'s own console: {own}")
    refused = page.run(STRAY_WORKER)
    if refused is None:
        page.skip("this engine has no Trusted Types: the policy's requirement is not in force")
    else:
        expect(refused == "TypeError", f"a worker from an address of no policy: {refused}")
    print(f"policy: the page plays under it, nothing in the browser's own console; Trusted Types "
          f"{'in force' if refused else 'not known'}")


# What the service worker keeps: one cache, named for the build, of the
# page's own files, each once, whatever the query strings of the visits.
# The page is kept once, under the folder's address, and answers index.html too.
KEPT_FILES = ["", "manifest.webmanifest", "icon-192.png", "icon-512.png"]
CACHES = """
const answer = {};
for (const name of await caches.keys()) {
    const kept = await caches.open(name);
    answer[name] = {};
    for (const request of await kept.keys())
        answer[name][request.url] = (await (await kept.match(request)).text()).length;
}
return answer;
"""


def build_name(folder):
    found = re.search(r'^const KEPT = KEPT_PREFIX \+ "([0-9a-f]+)";$', pathlib.Path(folder, "sw.js").read_text(),
                      re.M)
    expect(found, f"{folder}/sw.js names no build")
    return found.group(1)


def case_new_build(page, _):
    """The page kept by its service worker, then a new build on the server
    (another page and another service worker, as the build makes them)."""
    site = pathlib.Path(page.scratch, "site")
    shutil.copytree(page.folder, site)
    first = build_name(site)
    with served(site) as url:
        page.browser.open(url)
        if not page.run("return window.isSecureContext && 'serviceWorker' in navigator;"):
            raise browsers.Unsupported(f"{page.browser.name} offers this page no service worker")
        expect_kept = lambda build, title: page.browser.run_async(f"""
            const deadline = performance.now() + {START_LIMIT_S * 1000};
            while (performance.now() < deadline) {{
                const kept = await caches.keys();
                if (kept.length == 1 && kept[0] == "diamond-page-{build}" && document.title == {title!r} &&
                    navigator.serviceWorker.controller &&
                    (await (await caches.open(kept[0])).keys()).length == {len(KEPT_FILES)})
                    return true;
                await new Promise((done) => setTimeout(done, 50));
            }}
            return {{kept: await caches.keys(), title: document.title}};""")
        kept = expect_kept(first, "diamond")
        expect(kept is True, f"the first build is not kept: {kept}")
        page.wait_until_painting()
        # The new build: its page says so in its title; its service worker is named for it.
        second = "0123456789abcdef" if first != "0123456789abcdef" else "fedcba9876543210"
        index = site / "index.html"
        index.write_bytes(index.read_bytes().replace(b"<title>diamond</title>", b"<title>diamond, new</title>", 1))
        worker = site / "sw.js"
        worker.write_text(worker.read_text().replace(first, second))
        page.browser.open(url)
        title = page.run("return document.title;")
        expect(title == "diamond, new", f"the next load shows the page titled {title!r}")
        print("new-build: the next load shows the new build")
        kept = expect_kept(second, "diamond, new")
        expect(kept is True, f"the new build is not what is kept: {kept}")
        # Other addresses in the worker's scope: the page with queries, and
        # a file that is not the page's.
        for visit in ("?x=1", "?utm_source=a", "index.html?x=2", "not-kept.html"):
            page.browser.open(url + visit)
        page.browser.open(url)
        page.wait_until_painting()
        kept = page.browser.run_async(CACHES)
        files = {f"diamond-page-{second}": sorted(url + file for file in KEPT_FILES)}
        expect({name: sorted(entries) for name, entries in kept.items()} == files,
               f"the caches hold {kept}, not {files}")
        print(f"new-build: after other visits one cache, diamond-page-{second}, with the page's "
              f"{len(KEPT_FILES)} addresses")
    # With the server gone the kept copy answers: the newest build.
    for address in (url, url + "index.html"):
        page.browser.open(address)
        title = page.run("return document.title;")
        expect(title == "diamond, new", f"with the server gone {address} shows the page titled {title!r}")
        page.wait_until_painting()
    errors = [error for error in page.console_errors() if "not-kept" not in error]
    expect(errors == [], f"errors in the browser's console: {errors}")
    print("new-build: with the server gone the page and index.html play the new build")


# The tree's own script, wherever in the tree this file lies.
SERVE_WEB = next(folder / "scripts" / "serve-web.sh" for folder in pathlib.Path(__file__).resolve().parents
                 if (folder / "scripts" / "serve-web.sh").is_file())
# The text files a host serves, each with its compressed copies beside it.
TEXT_FILES = ("index.html", "sw.js", "manifest.webmanifest", "LICENSE.txt")
# What a browser accepts, and the copy it should get.
ENCODINGS = (("br, gzip, deflate", "br"), ("gzip, deflate", "gzip"), ("", None), ("br;q=0, gzip", "gzip"),
             ("identity", None))
DECODE = {None: lambda body: body, "gzip": gzip.decompress,
          "br": lambda body: subprocess.run(["brotli", "-dc"], input=body, capture_output=True, check=True).stdout}


@contextlib.contextmanager
def served_by_script(folder, log_path):
    """The folder served by scripts/serve-web.sh, as a person serves it; its
    log (one line a request) in log_path."""
    with open(log_path, "w") as log, browsers.process([str(SERVE_WEB), "--page", folder, "0"],
                                                      stdout=log, stderr=log) as server:
        deadline = time.monotonic() + START_LIMIT_S
        while not (found := re.search(r"The page: (http://\S+/)", pathlib.Path(log_path).read_text())):
            expect(server.poll() is None and time.monotonic() < deadline,
                   f"serve-web.sh named no address: {pathlib.Path(log_path).read_text()!r}")
            time.sleep(0.05)
        yield found.group(1)


def case_served(page, _):
    """The build's folder served by scripts/serve-web.sh: each text file as
    the copy the browser accepts, saying so; the page fetched once on a
    first visit, the service worker's install included; it plays, under
    the policy the script sends, with nothing in the browser's own console."""
    log_path = os.path.join(page.scratch, "serve-web.log")
    with served_by_script(page.folder, log_path) as url:
        for name in TEXT_FILES:
            original = pathlib.Path(page.folder, name).read_bytes()
            for accepted, coding in ENCODINGS:
                request = urllib.request.Request(url + name, headers={"Accept-Encoding": accepted})
                with urllib.request.urlopen(request, timeout=START_LIMIT_S) as answer:
                    body, headers = answer.read(), answer.headers
                said = f"{name} for Accept-Encoding {accepted!r}"
                expect(headers.get("Content-Encoding") == coding,
                       f"{said}: Content-Encoding {headers.get('Content-Encoding')}, not {coding}")
                expect(headers.get("Vary") == "Accept-Encoding", f"{said}: Vary {headers.get('Vary')}")
                expect(DECODE[coding](body) == original, f"{said}: not the file's bytes once decoded")
        print(f"served: {', '.join(TEXT_FILES)} each as brotli, gzip or itself, as accepted")
        open(log_path, "w").close()
        page.browser.open(url)
        build = build_name(page.folder)
        kept = page.browser.run_async(f"""
            const deadline = performance.now() + {START_LIMIT_S * 1000};
            while (performance.now() < deadline) {{
                const kept = await caches.keys();
                if (!document.getElementById("window").hidden && navigator.serviceWorker.controller &&
                    kept.length == 1 && kept[0] == "diamond-page-{build}" &&
                    (await (await caches.open(kept[0])).keys()).length == {len(KEPT_FILES)})
                    return true;
                await new Promise((done) => setTimeout(done, 50));
            }}
            return {{kept: await caches.keys(), status: document.getElementById("status").textContent}};""")
        expect(kept is True, f"the page does not play and keep itself: {kept}")
        sizes = page.run("""const visit = performance.getEntriesByType("navigation")[0];
                            return [visit.encodedBodySize, visit.decodedBodySize];""")
        expect(0 < sizes[0] < sizes[1], f"the page came as {sizes[0]} bytes for {sizes[1]}: not compressed")
        requests = pathlib.Path(log_path).read_text()
        pages = re.findall(r'"GET /(?:index\.html)?(?:\?\S*)? HTTP/[0-9.]+" 200 ', requests)
        # The service worker's install asks whether the page it was loaded
        # with is still the newest: a browser with that answer in its HTTP
        # cache revalidates it (serve-web.sh answers 304), and it is sent
        # once. WebKitGTK under its driver asks without revalidating.
        if len(pages) == 2 and isinstance(page.browser, browsers.WebKit):
            page.skip("WebKitGTK's service worker asked for the page again without revalidating it, "
                      "so serve-web.sh sent it twice")
        else:
            expect(len(pages) == 1, f"the page was sent {len(pages)} times on a first visit:\n{requests}")
        print(f"served: the page came compressed, {sizes[0]} bytes for {sizes[1]}, sent {len(pages)} "
              "time(s); it plays, kept")
        if isinstance(page.browser, browsers.WebKit):
            page.skip("WebKitGTK's own console is read in the policy case (a browser without the driver)")
        else:
            own = page.browser.own_console()
            expect(own == [], f"messages in {page.browser.name}'s own console: {own}")


CASES = {"run": case_run, "break": case_break, "no-context": case_no_context, "zoom": case_zoom,
         "from-disk": case_from_disk, "fault": case_fault, "hidden": case_hidden, "no-worker": case_no_worker,
         "unstarted": case_unstarted, "no-script": case_no_script, "break-starting": case_break_starting,
         "policy": case_policy, "new-build": case_new_build, "served": case_served}
# Screen pixels to a CSS pixel as the browser starts, where a case needs other than 1.
STARTING_SCALE = {"zoom": 2}
# Status of a run whose cases could not run at all in the engine.
ALL_SKIPPED = 77


def run_each(names, prefix, arguments, open_browser, run, where=""):
    """Runs each named case on the page in a browser of its own
    (open_browser(name, scratch)), with a scratch folder that goes with it;
    prints each failure and each case's time. Gives the names that failed."""
    failed = []
    for name in names:
        scratch = browsers.scratch_folder(prefix)
        started = time.monotonic()

        def attempt():
            with open_browser(name, scratch) as browser:
                page = Page(browser, arguments.page, arguments.checker, scratch)
                try:
                    run(name, browser, page)
                finally:
                    page.close()
        try:
            browsers.again_if_page_lost(getattr(arguments, "engine", "chromium"), scratch, attempt)
        except Failure as failure:
            print(f"FAILED {name}{where}: {failure}")
            failed.append(name)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        print(f"{name}: {time.monotonic() - started:.1f} s")
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", choices=browsers.ENGINES, default="chromium")
    parser.add_argument("--page", required=True, help="the folder with index.html")
    parser.add_argument("--checker", required=True, help="the web_sample_check program")
    parser.add_argument("--screenshot", help="where the run case keeps its screenshot of the page")
    parser.add_argument("cases", nargs="+", choices=sorted(CASES))
    arguments = parser.parse_args()
    browsers.helpers_group()

    failed, skipped = [], []
    for name in arguments.cases:
        scratch = browsers.scratch_folder("diamond-page-test.")
        started = time.monotonic()
        page = None

        def attempt():
            nonlocal page
            with browsers.start(arguments.engine, scratch, STARTING_SCALE.get(name, 1)) as browser:
                page = Page(browser, arguments.page, arguments.checker, scratch)
                try:
                    CASES[name](page, arguments.screenshot)
                finally:
                    page.close()
        try:
            browsers.again_if_page_lost(arguments.engine, scratch, attempt)
        except browsers.Unsupported as reason:
            print(f"SKIPPED {name} in {arguments.engine}: {reason}")
            skipped.append(name)
        except Failure as failure:
            print(f"FAILED {name} in {arguments.engine}: {failure}")
            failed.append(name)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        if page and page.skipped:
            print(f"{name}: {len(page.skipped)} part(s) skipped, each with its reason above")
        print(f"{name}: {time.monotonic() - started:.1f} s")
    if failed:
        return 1
    return ALL_SKIPPED if len(skipped) == len(arguments.cases) else 0


if __name__ == "__main__":
    sys.exit(main())
