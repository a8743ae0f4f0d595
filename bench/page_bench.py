#!/usr/bin/python3
"""Times the page in a browser engine (Chromium, Firefox ESR or WebKitGTK,
driven as the page's tests drive them: tests/web/browsers.py), in one
browser session: whole runs from the page's own control against the 14.7 s
of pauses, the time from the page's load to its first block, what putting
blocks onto the canvas costs, and the page's weight.

usage: page_bench.py --page FOLDER [--engine ENGINE] [--runs N]
"""

import argparse
import gzip
import pathlib
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "web"))
import browsers  # noqa: E402  (the tests' own set-up)
from page_test import served  # noqa: E402

PAUSES_S = 294 * 0.050
BLOCKS = 29400

# Before the page's own script: every timer of 50 ms (a pause) is timed,
# every one of 0 ms (a turn handed to the browser by Delay(0)) counted, and
# the first call that puts pixels onto the canvas (putImageData of an area,
# fillRect) is noted.
INSTRUMENT = """
window.benchmark = {firstBlockMs: null, paints: 0, paintMs: 0, pauses: 0, pauseMs: 0, turns: 0};
const setTimer = window.setTimeout;
window.setTimeout = function (callback, delay, ...rest) {
    const start = performance.now();
    if (delay === 0)
        ++benchmark.turns;
    if (delay !== 50)
        return setTimer(callback, delay, ...rest);
    return setTimer(() => {
        ++benchmark.pauses;
        benchmark.pauseMs += performance.now() - start;
        callback();
    }, delay, ...rest);
};
window.benchmark.painting = {};
for (const name of ["putImageData", "fillRect"]) {
    const paint = CanvasRenderingContext2D.prototype[name];
    benchmark.painting[name] = paint;
    CanvasRenderingContext2D.prototype[name] = function (...args) {
        if (benchmark.firstBlockMs === null && (name == "fillRect" || args.length > 3)) {
            benchmark.firstBlockMs = performance.now();
            CanvasRenderingContext2D.prototype[name] = paint;
        }
        return paint.apply(this, args);
    };
}
"""

# For the last run only, since its own clock readings cost time: every call
# that puts pixels onto the canvas is counted and timed.
TIME_PAINTING = """
for (const [name, paint] of Object.entries(benchmark.painting)) {
    CanvasRenderingContext2D.prototype[name] = function (...args) {
        const start = performance.now();
        paint.apply(this, args);
        const end = performance.now();
        if (name == "fillRect" || args.length > 3) {
            ++benchmark.paints;
            benchmark.paintMs += end - start;
        }
    };
}
"""

# Starts a run from the page's control; its end is noted as the page shows it.
START_RUN = """
Object.assign(benchmark, {paints: 0, paintMs: 0, pauses: 0, pauseMs: 0, turns: 0});
const status = document.getElementById("status");
window.runEnd = null;
new MutationObserver((changes, observer) => {
    if (status.dataset.exitStatus === undefined)
        return;
    observer.disconnect();
    window.runEnd = performance.now();
}).observe(status, {attributes: true});
setTimeout(() => {
    window.runStart = performance.now();
    document.getElementById("again").click();
}, 0);
return null;
"""

# What each way of putting blocks onto the canvas costs on the page's own
# canvas, in a loop: a block's 9x9 area by putImageData (once per block),
# the whole canvas by putImageData (at most once per turn), a block by
# fillRect in one of two colours.
PAINT_LOOPS = """
const {context, image} = Module.graph;
const count = arguments[0];
let start = performance.now();
for (let n = 0; n < count; ++n)
    context.putImageData(image, 0, 0, 8 + 8 * (n % 48), 392, 9, 9);
const block = (performance.now() - start) / count;
start = performance.now();
for (let n = 0; n < 100; ++n)
    context.putImageData(image, 0, 0, 0, 0, image.width, image.height);
const whole = (performance.now() - start) / 100;
start = performance.now();
for (let n = 0; n < count; ++n) {
    context.fillStyle = n % 96 < 48 ? "#0000b0" : "#00b000";
    context.fillRect(8 + 8 * (n % 48), 392, 9, 9);
}
context.getImageData(0, 0, 1, 1);
const fill = (performance.now() - start) / count;
return [block, whole, fill];
"""


def wait_for(browser, expression, limit_s=300):
    deadline = time.monotonic() + limit_s
    while True:
        try:
            value = browser.run("return " + expression + ";")
        except Exception as error:  # WebKitWebDriver fails a script now and then while the page is busy
            print(f"(a poll failed: {type(error).__name__})")
            value = None
        if value is not None:
            return value
        if time.monotonic() > deadline:
            sys.exit(f"{expression} still null after {limit_s} s")
        time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page", required=True, help="the folder with index.html")
    parser.add_argument("--runs", type=int, default=3, help="whole runs from the page's control")
    parser.add_argument("--engine", choices=browsers.ENGINES, default="chromium")
    arguments = parser.parse_args()

    page = pathlib.Path(arguments.page, "index.html").read_bytes()
    print(f"page weight: {len(page)} bytes, {len(gzip.compress(page, 9))} gzipped (gzip -9)")

    scratch = tempfile.mkdtemp(prefix="diamond-page-bench.")
    try:
        with browsers.start(arguments.engine, scratch) as browser, served(arguments.page, INSTRUMENT) as url:
            print(f"engine: {browser.name}")
            browser.open(url)
            wait_for(browser, "document.getElementById('status').dataset.exitStatus")
            first_block_ms = browser.run("return benchmark.firstBlockMs;")
            print(f"load to first block: {first_block_ms:.1f} ms (from the start of navigation)")

            runs = []
            for run in range(arguments.runs + 1):
                timed = run == arguments.runs
                if timed:
                    browser.run(TIME_PAINTING)
                browser.run(START_RUN)
                end = wait_for(browser, "window.runEnd")
                status, start, paints, paint_ms, pauses, pause_ms, turns = browser.run(
                    "return [Number(document.getElementById('status').dataset.exitStatus), runStart,"
                    "        benchmark.paints, benchmark.paintMs, benchmark.pauses, benchmark.pauseMs,"
                    "        benchmark.turns];")
                if status != 0:
                    sys.exit(f"a run ended with status {status}")
                seconds = (end - start) / 1000
                if timed:
                    print(f"a run with every paint timed: {seconds:.3f} s; {paints} paint calls, {paint_ms:.1f} ms "
                          f"in all: {paint_ms * 1000 / BLOCKS:.2f} us a block, {paint_ms / (pauses + turns):.3f} ms "
                          f"a turn (the browser's clock may be coarse: a sum of many readings)")
                    continue
                runs.append(seconds)
                print(f"whole run: {seconds:.3f} s, {seconds / PAUSES_S:.4f} x the {PAUSES_S:.1f} s of pauses; "
                      f"{pauses} pauses of 50 ms took {pause_ms / pauses:.2f} ms on average; "
                      f"Delay(0) handed the browser {turns} turns; "
                      f"{seconds * 1000 - pause_ms:.0f} ms beyond the pauses as the timers gave them back")
            print(f"median of {len(runs)} runs: {statistics.median(runs):.3f} s, "
                  f"{statistics.median(runs) / PAUSES_S:.4f} x the pauses")
            block, whole, fill = browser.run(PAINT_LOOPS, BLOCKS)
            print(f"in a loop: putImageData of a block's area {block * 1000:.2f} us, of the whole canvas "
                  f"{whole:.3f} ms, fillRect of a block {fill * 1000:.2f} us")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
