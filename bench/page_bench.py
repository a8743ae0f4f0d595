#!/usr/bin/python3
"""Times the page in headless Chromium, in one browser session: whole runs
from the page's own control against the 14.7 s of pauses, the time from the
page's load to its first block, what putting one block onto the canvas costs,
and the page's weight. Uses the same server and browser set-up as the page's
tests (tests/web/page_test.py).

usage: page_bench.py --page FOLDER [--runs N]
"""

import argparse
import gzip
import os
import pathlib
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "web"))
from page_test import chromium, served  # noqa: E402  (the tests' own set-up)

PAUSES_S = 294 * 0.050
BLOCKS = 29400

# Before the page's own script: every putImageData of an area (a block) is
# counted and timed, and the first one's time since the navigation began is
# kept; every timer of 50 ms (a pause) is timed, every one of 0 ms (a turn
# handed to the browser by Delay(0)) counted.
INSTRUMENT = """
window.benchmark = {firstBlockMs: null, blocks: 0, putMs: 0, pauses: 0, pauseMs: 0, turns: 0};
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
const put = CanvasRenderingContext2D.prototype.putImageData;
CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    const start = performance.now();
    put.apply(this, args);
    const end = performance.now();
    if (args.length > 3) {
        if (benchmark.firstBlockMs === null)
            benchmark.firstBlockMs = end;
        ++benchmark.blocks;
        benchmark.putMs += end - start;
    }
};
"""

# Resolves with the status the page shows once the run ends.
WAIT_FOR_END = """
const done = arguments[arguments.length - 1];
const status = document.getElementById("status");
if (status.dataset.exitStatus !== undefined)
    return done([Number(status.dataset.exitStatus), performance.now()]);
new MutationObserver((changes, observer) => {
    if (status.dataset.exitStatus === undefined)
        return;
    observer.disconnect();
    done([Number(status.dataset.exitStatus), performance.now()]);
}).observe(status, {attributes: true});
"""

# putImageData of one block's area, over and over, on the page's own canvas.
PUT_LOOP = """
const {context, image} = Module.graph;
const start = performance.now();
for (let n = 0; n < arguments[0]; ++n)
    context.putImageData(image, 0, 0, 8 + 8 * (n % 48), 392, 9, 9);
return (performance.now() - start) / arguments[0];
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page", required=True, help="the folder with index.html")
    parser.add_argument("--runs", type=int, default=3, help="whole runs from the page's control")
    arguments = parser.parse_args()

    page = pathlib.Path(arguments.page, "index.html").read_bytes()
    print(f"page weight: {len(page)} bytes, {len(gzip.compress(page, 9))} gzipped (gzip -9)")

    scratch = tempfile.mkdtemp(prefix="diamond-page-bench.")
    try:
        with served(arguments.page) as url, chromium(scratch) as driver:
            driver.set_script_timeout(300)
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": INSTRUMENT})
            driver.get(url)
            status, _ = driver.execute_async_script(WAIT_FOR_END)
            first_block_ms = driver.execute_script("return benchmark.firstBlockMs;")
            print(f"load to first block: {first_block_ms:.1f} ms (from the start of navigation)")

            runs = []
            for _ in range(arguments.runs):
                driver.execute_script("Object.assign(benchmark, {blocks: 0, putMs: 0, pauses: 0, pauseMs: 0, turns: 0});"
                                      "window.runStart = performance.now();"
                                      "document.getElementById('again').click();")
                status, end = driver.execute_async_script(WAIT_FOR_END)
                start, blocks, put_ms, pauses, pause_ms, turns = driver.execute_script(
                    "return [runStart, benchmark.blocks, benchmark.putMs, benchmark.pauses,"
                    "        benchmark.pauseMs, benchmark.turns];")
                if status != 0 or blocks != BLOCKS:
                    sys.exit(f"a run ended with status {status} after {blocks} blocks")
                seconds = (end - start) / 1000
                runs.append(seconds)
                print(f"whole run: {seconds:.3f} s, {seconds / PAUSES_S:.4f} x the {PAUSES_S:.1f} s of pauses; "
                      f"putImageData of a block in the run: {put_ms * 1000 / blocks:.2f} us on average; "
                      f"{pauses} pauses of 50 ms took {pause_ms / pauses:.2f} ms on average; "
                      f"Delay(0) handed the browser {turns} turns")
            print(f"median of {len(runs)} runs: {statistics.median(runs):.3f} s, "
                  f"{statistics.median(runs) / PAUSES_S:.4f} x the pauses")
            per_put_ms = driver.execute_script(PUT_LOOP, BLOCKS)
            print(f"putImageData of a block's area, {BLOCKS} in a loop: {per_put_ms * 1000:.2f} us each")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
