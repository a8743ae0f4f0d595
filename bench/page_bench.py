#!/usr/bin/python3
"""Times the page in a browser engine (Chromium, Firefox ESR or WebKitGTK,
driven as the page's tests drive them: tests/platform/web/browsers.py) against its
floor, in one browser session, in front and in a background tab (the
browser's throttling on): whole runs from the page's own control, each next
to a run of the floor, a worker that the benchmark's script in the page
starts and that makes only the program's 294 timer pauses of 50 ms and
nothing else, taking turns which goes first. Both are
timed the same way on the page's window thread: from the message that
starts a run to the one that tells of its end. Also the page's weight, and
for a page whose program runs in a worker, what its pauses' timers gave
back and how many turns Delay(0) handed the worker's event loop.

usage: page_bench.py --page FOLDER [--engine ENGINE] [--runs N] [--in-front-only]
"""

import argparse
import gzip
import pathlib
import shutil
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "platform" / "web"))
import browsers  # noqa: E402  (the tests' own set-up)
from page_test import PAUSES_S, served  # noqa: E402

# Before the program's own script, on its thread (a page whose program runs
# in a worker): every timer of 50 ms (a pause) is timed, every one of 0 ms
# (a turn handed to the event loop by Delay(0)) counted.
INSTRUMENT_WORKER = """
self.benchmark = {pauses: 0, pauseMs: 0, turns: 0};
addEventListener("message", (event) => {
    if (event.data.kind == "run")
        Object.assign(benchmark, {pauses: 0, pauseMs: 0, turns: 0});
    else if (event.data.kind == "benchmark")
        postMessage({kind: "benchmark", counts: benchmark});
});
const setTimer = self.setTimeout;
self.setTimeout = function (callback, delay, ...rest) {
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
"""

# Before the page's own script: the floor, and the pairs of runs. Everything
# it does after a start is a chain of promises on messages and DOM changes,
# never a timer of the window thread, which a background tab slows. The
# page's program's worker is kept where it can be asked for its counts.
BENCH = """
const floorScript = `addEventListener("message", () => {
    let left = 294;
    const pause = () => left-- > 0 ? setTimeout(pause, 50) : postMessage("done");
    pause();
});`;
const floor = new Worker(URL.createObjectURL(new Blob([floorScript], {type: "text/javascript"})));

window.benchmarkWorkers = [];
window.Worker = class extends Worker {
    constructor(...args) {
        super(...args);
        benchmarkWorkers.push(this);
    }
};

const timeFloor = () => new Promise((resolve) => {
    floor.onmessage = () => resolve(performance.now() - start);
    const start = performance.now();
    floor.postMessage("go");
});

// A run from the page's control, to the page's showing its exit status.
const timePage = () => new Promise((resolve) => {
    const status = document.getElementById("status");
    new MutationObserver((changes, observer) => {
        if (status.dataset.exitStatus === undefined)
            return;
        observer.disconnect();
        resolve(performance.now() - start);
    }).observe(status, {attributes: true});
    const start = performance.now();
    document.getElementById("again").click();
});

// What the program's thread counted during the last run, where it counts.
const counts = () => new Promise((resolve) => {
    if (benchmarkWorkers.length == 0)
        return resolve(null);
    benchmarkWorkers[0].addEventListener("message", (event) => {
        if (event.data.kind == "benchmark")
            resolve(event.data.counts);
    });
    benchmarkWorkers[0].postMessage({kind: "benchmark"});
});

window.hiddenChanges = 0;
document.addEventListener("visibilitychange", () => ++hiddenChanges);

window.pairs = async (count) => {
    const results = [];
    for (let at = 0; at < count; ++at) {
        const changes = hiddenChanges, result = {hidden: document.hidden};
        if (at % 2 == 0) {
            result.floor = await timeFloor();
            result.page = await timePage();
        } else {
            result.page = await timePage();
            result.counts = await counts();
            result.floor = await timeFloor();
        }
        result.counts = result.counts || await counts();
        result.steady = hiddenChanges == changes;
        results.push(result);
    }
    return results;
};
"""


def wait_for(browser, expression, limit_s=600):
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
        time.sleep(0.2)


def report(where, results):
    for result in results:
        line = f"  {where}: page {result['page'] / 1000:.3f} s, floor {result['floor'] / 1000:.3f} s, " \
               f"{result['page'] / result['floor']:.4f} x"
        counts = result.get("counts")
        if counts and counts["pauses"]:
            line += (f"; its pauses' timers {counts['pauseMs'] / counts['pauses']:.2f} ms on average, "
                     f"Delay(0) handed the event loop {counts['turns']} turns")
        if not result["steady"] or result["hidden"] != (where == "behind"):
            line += " (NOT counted: the tab changed between in front and behind during the pair)"
        print(line)
    counted = [result for result in results if result["steady"] and result["hidden"] == (where == "behind")]
    if not counted:
        print(f"  {where}: no pair counted")
        return
    page = statistics.median(result["page"] for result in counted) / 1000
    floor = statistics.median(result["floor"] for result in counted) / 1000
    print(f"{where}, median of {len(counted)}: page {page:.3f} s, floor {floor:.3f} s "
          f"({floor / PAUSES_S:.4f} x the {PAUSES_S:.1f} s of pauses): the page {page / floor:.4f} x its floor")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page", required=True, help="the folder with index.html")
    parser.add_argument("--runs", type=int, default=3, help="pairs of runs, in front and again behind")
    parser.add_argument("--engine", choices=browsers.ENGINES, default="chromium")
    parser.add_argument("--in-front-only", action="store_true",
                        help="no runs in a background tab (where a page slows down with its tab, they take minutes)")
    arguments = parser.parse_args()
    browsers.helpers_group()

    page = pathlib.Path(arguments.page, "index.html").read_bytes()
    print(f"page weight: {len(page)} bytes, {len(gzip.compress(page, 9))} gzipped (gzip -9)")
    worker_prelude = INSTRUMENT_WORKER if b'<script id="program"' in page else ""

    scratch = browsers.scratch_folder("diamond-page-bench.")
    try:
        with browsers.start(arguments.engine, scratch) as browser, \
                served(arguments.page, BENCH, worker_prelude, harness=False) as url:
            print(f"engine: {browser.name}")
            browser.open(url)
            # The run the page starts as it loads, first.
            wait_for(browser, "document.getElementById('status').dataset.exitStatus")
            report("in front", browser.run_async("return await pairs(arguments[0]);", arguments.runs))
            if arguments.in_front_only:
                return
            browser.run("""document.addEventListener("visibilitychange", () => {
                if (document.hidden) pairs(arguments[0]).then((results) => { window.behind = results; });
            }, {once: true});""", arguments.runs)
            browser.hide_page()
            report("behind", wait_for(browser, "window.behind", 60 * 3 * arguments.runs + 60))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
