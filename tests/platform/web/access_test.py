#!/usr/bin/python3
"""The page for everyone: its accessibility as axe-core judges it, where the
keyboard's focus goes, reduced motion, a layout that does not move as it
loads, and the page installed and played offline. Served from 127.0.0.1 as
page_test.py serves it (with its harness before the page's script), in
headless Chromium unless a case says otherwise.

usage: access_test.py --page FOLDER --checker WEB_SAMPLE_CHECK [--engine ENGINE] [--axe AXE_MIN_JS] CASE...

Cases:
  axe             axe-core on a desktop and on a phone screen, during a run
                  and after it, and waiting for Run with reduced motion: no
                  violation; the status line, the console
                  panel and the drawing area have the roles and names that
                  tell a screen reader what they are
  focus           (any engine) Enter on Break, Enter on "Run again", Ctrl+C
                  and the run's own end: each time the focused control is
                  taken away, the focus is on the control offered instead
  reduced-motion  the system asks for reduced motion: the page waits, with
                  the Run control offered and nothing drawn, until Run is
                  pressed (Enter on it); then the focus is on Break, and
                  the animation plays to the end of the run
  layout-shift    the Layout Instability API's shifts while the page loads
                  and starts drawing, on a phone, a narrow phone and a
                  desktop screen, and on the phone with reduced motion until
                  Run is offered: none
  install         Chromium finds no installability error (manifest, icons,
                  service worker); then, its server gone, the page reloads
                  from its service worker and plays again
  from-disk       the page opened as a file: it plays, with no error in the
                  browser's console, its own messages included (no service
                  worker is tried there)
"""

import argparse
import collections
import pathlib
import sys
import time
import urllib.error
import urllib.request

import browsers
import page_test
import screen_test
from page_test import RUN_LIMIT_S, Page, expect

Screen = screen_test.Screen
DESKTOP = Screen("desktop", 1350, 940, 1, False, None)
PHONE = Screen("phone", 412, 823, 2.625, True, None)
NARROW_PHONE = Screen("narrow phone", 320, 640, 2, True, None)
# A bound only a hang reaches.
WAIT_S = 60

# Each layout shift the page makes, from its first paint on.
SHIFTS = """
window.layoutShifts = [];
new PerformanceObserver((entries) => {
    for (const shift of entries.getEntries())
        layoutShifts.push({value: shift.value, input: shift.hadRecentInput,
                           moved: shift.sources.map((source) => source.node ? source.node.nodeName + "#" + source.node.id : "?")});
}).observe({type: "layout-shift", buffered: true});
"""

# The page's parts that are not shown, with no place of their own or made
# invisible: none once the program draws (no shift is seen where nothing is).
SHOWN = """
const parts = ["window", "graph", "console", "again", "break", "status"];
return parts.filter((id) => {
    const part = document.getElementById(id), box = part.getBoundingClientRect();
    return box.width == 0 || box.height == 0 || getComputedStyle(part).visibility != "visible";
});
"""

AXE_RUN = """
return axe.run(document).then((results) => results.violations.map((violation) => ({
    id: violation.id, impact: violation.impact, help: violation.help,
    where: violation.nodes.map((node) => node.target.join(" "))})));
"""

# What a screen reader is told of the page's parts.
ROLES = """
const part = (id) => document.getElementById(id);
return {
    status: part("status").getAttribute("role"),
    panel: [part("console").getAttribute("role"), part("console").getAttribute("aria-label")],
    drawing: [part("graph").getAttribute("role"), part("graph").getAttribute("aria-label")],
    main: document.querySelectorAll("main, [role=main]").length,
};
"""


def reduce_motion(browser, reduce):
    """The system's wish for reduced motion, as Chromium emulates it."""
    browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
        "features": [{"name": "prefers-reduced-motion", "value": "reduce" if reduce else "no-preference"}]})


def wait_until_run_offered(page):
    wait_for(page, "the Run control offered", "return !document.getElementById('run').disabled;")


def wait_for(page, what, condition, limit_s=WAIT_S):
    """Polls `condition` (a script's body returning true when met)."""
    deadline = time.monotonic() + limit_s
    while not page.run(condition):
        expect(time.monotonic() < deadline, f"{what}: not so after {limit_s} s")
        time.sleep(0.05)


def offered(page, control):
    return page.run("const c = document.getElementById(arguments[0]); return !c.disabled && !c.hidden;", control)


def focused(page):
    return page.run("return document.activeElement ? document.activeElement.id : null;")


def wait_for_focus(page, control, after):
    deadline = time.monotonic() + WAIT_S
    while focused(page) != control:
        expect(time.monotonic() < deadline,
               f"{after}: the focus is on {focused(page)!r}, not on {control!r} ({WAIT_S} s)")
        time.sleep(0.02)


def press_enter(page):
    """Enter on the focused control, or where the engine's driver cannot
    have a key activate a control, a click on it (counted as skipped)."""
    browser = page.browser
    if isinstance(browser, browsers.Firefox):
        page.skip("Firefox's BiDi keys reach a focused button in a headless window but do not press it; "
                  "the focused control is clicked instead")
        browser.click(page.run("return document.activeElement.id;"))
    else:
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        ActionChains(browser.driver).send_keys(Keys.ENTER).perform()


def axe_violations(page, axe_source):
    if not page.run("return typeof axe == 'object';"):
        page.run(axe_source)
    return page.run(AXE_RUN)


def case_axe(browser, page, arguments):
    axe_source = pathlib.Path(arguments.axe).read_text()
    for screen in (DESKTOP, PHONE):
        screen_test.emulate(browser.driver, screen, 1)
        page.load()
        page.wait_until_painting()
        roles = page.run(ROLES)
        expect(roles == {"status": "status", "panel": ["log", "Standard output and standard error"],
                         "drawing": ["img", roles["drawing"][1]], "main": 1} and roles["drawing"][1],
               f"{screen.name}: the page's parts are told as {roles}")
        for moment in ("during the run", "after it"):
            if moment == "after it":
                page.wait_for_end(RUN_LIMIT_S)
            violations = axe_violations(page, axe_source)
            expect(violations == [], f"{screen.name}, {moment}: axe-core finds {violations}")
            print(f"axe: {screen.name} {screen.width}x{screen.height}, {moment}: no violation")
    # Waiting for Run, where the system asks for reduced motion.
    reduce_motion(browser, True)
    page.load()
    wait_until_run_offered(page)
    violations = axe_violations(page, axe_source)
    expect(violations == [], f"{PHONE.name}, waiting for Run: axe-core finds {violations}")
    print(f"axe: {PHONE.name}, waiting for Run with reduced motion: no violation")


def case_focus(browser, page, _arguments):
    page.load()
    page.wait_until_painting()
    page.run("document.getElementById('break').focus();")
    steps = (("Enter on Break", lambda: press_enter(page), "again"),
             ("Enter on Run again", lambda: press_enter(page), "break"),
             ("Ctrl+C", browser.press_ctrl_c, "again"),
             ("Enter on Run again", lambda: press_enter(page), "break"),
             ("the run's own end", lambda: None, "again"))
    for name, press, control in steps:
        expect(focused(page) in ("break", "again"), f"before {name}: the focus is on {focused(page)!r}")
        running = focused(page) == "break"
        if running:
            page.wait_until_painting()
        press()
        if running:
            page.wait_for_end(RUN_LIMIT_S if name == "the run's own end" else 5)
        else:
            wait_for(page, f"{name}: a run started", "return !document.getElementById('break').disabled;")
        wait_for_focus(page, control, name)
        expect(offered(page, control), f"{name}: the focus is on {control!r}, which is not offered")
        print(f"focus: {name}: the focus moved on to {control!r}")
    expect(page.exit_status() == 0, f"the last run ended with status {page.exit_status()}")


def case_reduced_motion(browser, page, _arguments):
    reduce_motion(browser, True)
    page.load()
    wait_until_run_offered(page)
    shown = page.run("const run = document.getElementById('run');"
                     "return [run.hidden, getComputedStyle(run).display, run.getBoundingClientRect().width];")
    expect(shown[0] is False and shown[1] != "none" and shown[2] > 0, f"the Run control is not shown: {shown}")
    # Waiting: the page decides as Run is offered (page.js); a second on,
    # the program has still not opened its drawing area, ended or written.
    for _ in range(20):
        expect(page.run("return document.getElementById('window').hidden;"), "the program started by itself")
        time.sleep(0.05)
    expect(page.exit_status() is None and page.disabled("break") and page.panel() == "",
           "the page did more than wait for Run")
    status = page.status_text()
    print(f"reduced motion: the page waits, saying {status!r}, with Run offered")
    page.run("document.getElementById('run').focus();")
    press_enter(page)
    wait_for_focus(page, "break", "Enter on Run")
    expect(page.run("return document.getElementById('run').hidden;"), "Run is still offered during the run")
    page.wait_until_painting()
    page.wait_for_end(RUN_LIMIT_S)
    expect(page.exit_status() == 0 and page.panel() == "",
           f"the run ended with status {page.exit_status()}, the panel showing {page.panel()!r}")
    wait_for_focus(page, "again", "the run's end")
    print("reduced motion: after Run the animation played to its end, status 0")
    errors = page.console_errors()
    expect(errors == [], f"errors in the browser's console: {errors}")


def case_layout_shift(browser, page, _arguments):
    for screen, reduced in ((PHONE, False), (NARROW_PHONE, False), (DESKTOP, False), (PHONE, True)):
        screen_test.emulate(browser.driver, screen, 1)
        reduce_motion(browser, reduced)
        page.load(SHIFTS)
        # The end of the loading: the program runs, its drawing area shown
        # and fitted (or, with reduced motion, Run offered); a frame later
        # every shift of it has been reported.
        if reduced:
            wait_until_run_offered(page)
        else:
            page.wait_until_painting()
        page.run("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));")
        hidden = page.run(SHOWN)
        # Waiting for Run, the drawing area keeps its place, unseen.
        expect(hidden == (["window", "graph"] if reduced else []), f"{screen.name}: not shown: {hidden}")
        shifts = page.run("return layoutShifts;")
        expect(shifts == [], f"{screen.name} {screen.width}x{screen.height}: the layout shifted as the page "
                             f"loaded, {sum(shift['value'] for shift in shifts):.4f} in all: {shifts}")
        print(f"layout shift: {screen.name} {screen.width}x{screen.height}"
              f"{', reduced motion' if reduced else ''}: none while the page loaded")


def served_file(url):
    """Whether the server answers for a file the page does not keep."""
    try:
        with urllib.request.urlopen(url + "not-kept", timeout=10):
            return True
    except urllib.error.HTTPError:
        return True
    except OSError:
        return False


def case_install(browser, page, _arguments):
    driver = browser.driver
    with page_test.served(page.folder) as url:
        browser.open(url)
        wait_for(page, "the service worker controls the page",
                 "return navigator.serviceWorker.controller !== null;")
        deadline = time.monotonic() + WAIT_S
        while True:
            errors = driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})["installabilityErrors"]
            if not errors:
                break
            expect(time.monotonic() < deadline, f"installability errors: {errors}")
            time.sleep(0.2)
        manifest = driver.execute_cdp_cmd("Page.getAppManifest", {})
        expect(manifest.get("errors") == [], f"errors in the manifest: {manifest.get('errors')}")
        print(f"install: no installability error, the manifest at {manifest['url'][len(url):]}")
        # Everything the page needs is kept before the server goes.
        wait_for(page, "the page's files kept", f"""
            return caches.keys().then((names) => names.length == 1 && caches.open(names[0]))
                .then((kept) => kept && kept.keys())
                .then((keys) => keys && keys.length == {len(page_test.KEPT_FILES)});""")
        page.wait_until_painting()
    expect(not served_file(url), f"the server at {url} still answers")
    # Only what the service worker keeps can answer now, not the browser's cache.
    driver.execute_cdp_cmd("Network.clearBrowserCache", {})
    browser.open(url)
    wait_for(page, "the page loaded from its service worker", "return document.readyState == 'complete';")
    page.wait_until_painting()
    print("install: with its server gone, the page reloaded and plays")
    errors = page.console_errors()
    expect(errors == [], f"errors in the page's console: {errors}")


def case_from_disk(browser, page, _arguments):
    page.load_from_disk()
    page.wait_until_painting()
    errors = page.console_errors()
    expect(errors == [], f"errors in the page's console: {errors}")
    # The browser's own messages too: a service worker or a manifest that
    # cannot be had from disk would show here.
    own = [entry["message"] for entry in browser.driver.get_log("browser") if entry["level"] == "SEVERE"]
    expect(own == [], f"errors in the browser's console: {own}")
    print("from-disk: the page plays from a file:// address, no error in the console")


Case = collections.namedtuple("Case", "run engines")
CASES = {
    "axe": Case(case_axe, ("chromium",)),
    "focus": Case(case_focus, browsers.ENGINES),
    "reduced-motion": Case(case_reduced_motion, ("chromium",)),
    "layout-shift": Case(case_layout_shift, ("chromium",)),
    "install": Case(case_install, ("chromium",)),
    "from-disk": Case(case_from_disk, ("chromium",)),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", choices=browsers.ENGINES, default="chromium")
    parser.add_argument("--page", required=True, help="the folder with index.html")
    parser.add_argument("--checker", required=True, help="the web_sample_check program")
    parser.add_argument("--axe", help="axe-core's axe.min.js, for the axe case")
    parser.add_argument("cases", nargs="+", choices=list(CASES))
    arguments = parser.parse_args()

    failed = [name for name in arguments.cases if arguments.engine not in CASES[name].engines]
    for name in failed:
        print(f"{name}: runs in {', '.join(CASES[name].engines)} only")
    failed += page_test.run_each(
        [name for name in arguments.cases if name not in failed], "access-test.", arguments,
        lambda _name, scratch: browsers.start(arguments.engine, scratch),
        lambda name, browser, page: CASES[name].run(browser, page, arguments), f" in {arguments.engine}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
