"""The three browser engines Debian ships, each driven the way Debian's
packages allow, behind one small interface for the page's tests and
benchmark:

  chromium  Debian's Chromium, headless, through chromedriver and Selenium
  firefox   Firefox ESR, headless, through its own WebDriver BiDi (a
            websocket; Debian has no geckodriver)
  webkit    WebKitGTK's MiniBrowser through WebKitWebDriver and Selenium,
            on an X server of its own (Xvfb)

Scripts are function bodies that read `arguments` and return something
JSON can carry (`run_async`: bodies of an async function, awaited). Key
presses and clicks go through the engine's driver, so the page receives them
as trusted input, as from a user. Each browser can put the page's tab in the
background, behind another, with the browser's background throttling on.

Every process started here (X server, driver, browser, and what they start)
joins one process group, which a watchdog ends as soon as the process that
started them is gone, however it ended: CTest's time-out kills a test
outright, where none of its own clean-up runs. The watchdog also removes
every scratch folder made here. They lie in the build tree's scratch folder,
which CTest names in DIAMOND_TEST_SCRATCH (the clone's build/test-scratch
otherwise), never in /tmp.
"""

import asyncio
import base64
import contextlib
import ctypes
import inspect
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service as ChromeService
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

ENGINES = ("chromium", "firefox", "webkit")
# CSS pixels of the page's viewport.
VIEWPORT = (900, 1000)
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


class Unsupported(Exception):
    """What an engine's driver cannot do, and why."""


def element_centre(browser, element_id):
    return browser.run("const box = document.getElementById(arguments[0]).getBoundingClientRect();"
                       "return [box.left + box.width / 2, box.top + box.height / 2];", element_id)


class SeleniumBrowser:
    """Chromium and WebKitGTK: both through Selenium."""

    def __init__(self, driver):
        self.driver = driver
        driver.set_script_timeout(300)

    def open(self, url):
        self.driver.get(url)

    def run(self, body, *args):
        return self.driver.execute_script(body, *args)

    def run_async(self, body, *args):
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            f"(async function () {{ {body} }}).apply(null, Array.prototype.slice.call(arguments, 0, -1))"
            ".then(done, (error) => done({scriptError: String(error)}));", *args)

    def screenshot_png(self):
        return self.driver.get_screenshot_as_png()

    def press_ctrl_c(self):
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL).perform()

    def press_pause(self):
        ActionChains(self.driver).send_keys(Keys.PAUSE).perform()

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()


class Chromium(SeleniumBrowser):
    name = "Chromium"

    def own_console(self):
        """The warnings and errors in the browser's own console since the
        last look, the page's thread's and its workers': what it refused,
        and why, as the browser says it."""
        return [entry["message"] for entry in self.driver.get_log("browser")
                if entry["level"] in ("SEVERE", "WARNING")]

    def __init__(self, driver, screen_scale):
        super().__init__(driver)
        self.screen_scale = screen_scale
        self.set_scale(screen_scale)

    def set_scale(self, scale):
        """Screen pixels to a CSS pixel, as a display of that ratio or a zoom
        gives them. The screen's own ratio is laid out in screen pixels;
        another is emulated, laid out in CSS pixels and scaled, which is
        exact only at whole ratios."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": VIEWPORT[0], "height": VIEWPORT[1],
                                     "deviceScaleFactor": 0 if scale == self.screen_scale else scale,
                                     "mobile": False})

    def press_ctrl_key(self, key, code, virtual_key):
        """Ctrl and a key of the given value at the given place, as a keyboard
        of another layout sends it: through DevTools' input, trusted."""
        for kind in ("rawKeyDown", "keyUp"):
            self.driver.execute_cdp_cmd("Input.dispatchKeyEvent",
                                        {"type": kind, "modifiers": 2, "key": key, "code": code,
                                         "windowsVirtualKeyCode": virtual_key})
        return "trusted"

    def hide_page(self):
        """Another tab in front of the page's; the driver stays on the page's."""
        self.driver.execute_cdp_cmd("Target.createTarget", {"url": "about:blank"})

    def tap(self, element_id):
        """A finger's tap, with the touch screen emulated."""
        x, y = element_centre(self, element_id)
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                    {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        return "a tap"


class WebKit(SeleniumBrowser):
    name = "WebKitGTK"

    def __init__(self, driver, scale, display):
        super().__init__(driver)
        self.scale, self.display = scale, display
        # The window's size includes what MiniBrowser puts around the page.
        width, height = VIEWPORT
        for _ in range(3):
            driver.set_window_size(width, height)
            inner = self.run("return [innerWidth, innerHeight];")
            if inner == list(VIEWPORT):
                break
            width, height = width + VIEWPORT[0] - inner[0], height + VIEWPORT[1] - inner[1]

    @contextlib.contextmanager
    def own_console(self, url):
        """Another MiniBrowser, without the driver, on an X server of its own,
        on `url`: WebKitWebDriver's session writes no console messages, a
        browser of its own does (on standard output or error; stdbuf keeps
        it from holding lines back). Gives a function that returns the
        console's lines so far, each "[URL:LINE:COLUMN: ]CONSOLE LEVEL TEXT"."""
        scratch = scratch_folder("diamond-webkit-console.")
        log_path = os.path.join(scratch, "console.log")
        try:
            with xvfb() as display, open(log_path, "w") as log:
                environment = dict(os.environ, DISPLAY=display, HOME=scratch, TMPDIR=scratch,
                                   GDK_SCALE=str(self.scale))
                with process(["stdbuf", "-oL", MINIBROWSER, "--enable-write-console-messages-to-stdout=true", url],
                             env=environment, stdout=log, stderr=log):
                    yield lambda: [line for line in open(log_path, errors="replace").read().splitlines()
                                   if re.match(r"(\S+: )?CONSOLE ", line)]
        finally:
            shutil.rmtree(scratch, ignore_errors=True)

    def set_scale(self, scale):
        if scale != self.scale:
            raise Unsupported(f"WebKitWebDriver can set neither the screen's pixel ratio nor the page's zoom; "
                              f"WebKitGTK takes a whole number of pixels to a CSS pixel from GDK_SCALE as it "
                              f"starts (here {self.scale}), so {scale} cannot be tried")

    def press_ctrl_key(self, key, code, _virtual_key):
        raise Unsupported(f"WebKitWebDriver gives a key its place from its value, so no trusted key {key!r} "
                          f"at {code} can be sent")

    def tap(self, element_id):
        self.click(element_id)
        return "a click (WebKitWebDriver has no touch input)"

    def hide_page(self):
        """A new tab in front: MiniBrowser opens one behind the page when the
        driver asks, in front on Ctrl+T from the keyboard, so the key goes
        through the X server (XTest) with the pointer over the window."""
        x11 = ctypes.CDLL("libX11.so.6")
        xtest = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError(f"cannot open the display {self.display}")
        try:
            x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
            xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
            x11.XFlush.argtypes = x11.XSync.argtypes = [ctypes.c_void_p]
            box = self.driver.get_window_rect()
            xtest.XTestFakeMotionEvent(display, -1, box["x"] + box["width"] // 2, box["y"] + box["height"] // 2, 0)
            control, key_t = x11.XKeysymToKeycode(display, 0xFFE3), x11.XKeysymToKeycode(display, ord("t"))
            for keycode, down in ((control, 1), (key_t, 1), (key_t, 0), (control, 0)):
                xtest.XTestFakeKeyEvent(display, keycode, down, 0)
            x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            x11.XSync(display, 0)
        finally:
            x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
            x11.XCloseDisplay(display)


class Firefox:
    """Firefox ESR through WebDriver BiDi: commands over a websocket, each
    answered by the message of the same id; of the events, only the
    browser's own console's entries are asked for, and kept."""

    name = "Firefox"

    def __init__(self, url):
        import websockets  # only this engine needs it

        self.loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self.loop)
        self.socket = self.loop.run_until_complete(websockets.connect(url + "/session", max_size=None))
        self.last_id = 0
        self.console = []
        self.command("session.new", {"capabilities": {}})
        self.command("session.subscribe", {"events": ["log.entryAdded"]})
        self.context = self.command("browsingContext.getTree", {})["contexts"][0]["context"]
        self.set_scale(1)

    def command(self, method, params):
        self.last_id += 1
        message_id = self.last_id
        self.loop.run_until_complete(self.socket.send(json.dumps({"id": message_id, "method": method,
                                                                  "params": params})))
        while True:
            answer = json.loads(self.loop.run_until_complete(self.socket.recv()))
            if answer.get("method") == "log.entryAdded":
                self.console.append(answer["params"])
            if answer.get("id") != message_id:
                continue
            if answer.get("type") == "error":
                raise RuntimeError(f"{method}: {answer.get('error')}: {answer.get('message')}")
            return answer["result"]

    def close(self):
        with contextlib.suppress(Exception):
            self.command("session.end", {})
        with contextlib.suppress(Exception):
            self.loop.run_until_complete(self.socket.close())
        self.loop.close()

    def own_console(self):
        """The warnings and errors in the browser's own console since the
        last look (what it refused, and why, as the browser says it), read
        up to now: a command's answer comes after the entries before it."""
        self.command("browsingContext.getTree", {})
        entries, self.console = self.console, []
        return [entry["text"] for entry in entries if entry.get("level") in ("warn", "error")]

    def open(self, url):
        self.command("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    def run(self, body, *args):
        return self.evaluate(f"JSON.stringify((function () {{ {body} }}).apply(null, {json.dumps(args)}))", False)

    def run_async(self, body, *args):
        return self.evaluate(f"(async function () {{ {body} }}).apply(null, {json.dumps(args)})"
                             ".then((value) => JSON.stringify(value))", True)

    def evaluate(self, expression, await_promise):
        result = self.command("script.evaluate", {"expression": expression, "target": {"context": self.context},
                                                  "awaitPromise": await_promise})
        if result["type"] == "exception":
            raise RuntimeError(f"script failed: {result['exceptionDetails'].get('text')}")
        value = result["result"]
        return json.loads(value["value"]) if value["type"] == "string" else None

    def hide_page(self):
        """A new tab in front of the page's; the page is still reached by its own context."""
        self.command("browsingContext.create", {"type": "tab", "background": False})

    def screenshot_png(self):
        return base64.b64decode(self.command("browsingContext.captureScreenshot", {"context": self.context})["data"])

    def set_scale(self, scale):
        self.command("browsingContext.setViewport",
                     {"context": self.context, "viewport": {"width": VIEWPORT[0], "height": VIEWPORT[1]},
                      "devicePixelRatio": scale})

    def keys(self, values):
        actions = [{"type": kind, "value": value} for kind, value in values]
        self.command("input.performActions", {"context": self.context,
                                              "actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.command("input.releaseActions", {"context": self.context})

    def press_ctrl_c(self):
        self.keys([("keyDown", "\ue009"), ("keyDown", "c"), ("keyUp", "c"), ("keyUp", "\ue009")])

    def press_pause(self):
        self.keys([("keyDown", "\ue00b"), ("keyUp", "\ue00b")])

    def press_ctrl_key(self, key, code, _virtual_key):
        raise Unsupported(f"Firefox's BiDi input gives a key its place from its value, so no trusted key "
                          f"{key!r} at {code} can be sent")

    def click(self, element_id):
        x, y = element_centre(self, element_id)
        pointer = [{"type": "pointerMove", "x": round(x), "y": round(y)},
                   {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        self.command("input.performActions", {"context": self.context, "actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": pointer}]})

    def tap(self, element_id):
        self.click(element_id)
        return "a click (Firefox headless has no touch screen to emulate)"


_helpers = None


def scratch_root():
    """Where the scratch folders go: the build tree's, as for every test."""
    folder = os.path.realpath(os.environ.get("DIAMOND_TEST_SCRATCH") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "build", "test-scratch"))
    os.makedirs(folder, exist_ok=True)
    return folder


def helpers_group():
    """The process group every helper process joins, led by a watchdog that
    waits for this process to end, then kills every process of the group
    and removes the scratch folders (scratch_folder). The watchdog is no
    child of this process (it is forked twice), so a kill of this process's
    whole tree (CTest's time-out) leaves it to do that."""
    global _helpers
    if _helpers is None:
        scratch = tempfile.mkdtemp(prefix="diamond-web-test.", dir=scratch_root())
        # A socket's path must fit in 107 bytes, which a clone's build tree
        # may not leave room for: Chromium makes its lock socket in a short
        # folder of the system's, which the watchdog removes as well.
        sockets = tempfile.mkdtemp(prefix="diamond-web-sockets.", dir="/tmp")
        # Inherited by no other process, so only this one's end closes it.
        read_end, write_end = os.pipe()
        told_end, tell_end = os.pipe()
        first = os.fork()
        if first == 0:
            try:
                if os.fork() == 0:
                    os.setpgid(0, 0)
                    os.write(tell_end, str(os.getpid()).encode())
                    watch(read_end, (write_end, told_end, tell_end), (scratch, sockets))
            finally:
                os._exit(0)
        os.waitpid(first, 0)
        for end in (read_end, tell_end):
            os.close(end)
        watchdog = int(os.read(told_end, 32))
        os.close(told_end)
        _helpers = (watchdog, write_end, scratch, sockets)
    return _helpers[0]


def watch(read_end, other_ends, folders):
    """The watchdog: until the pipe's other end closes, then the group's end."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    for end in other_ends:
        os.close(end)
    # The test's output ends with the test, not with the watchdog.
    quiet = os.open(os.devnull, os.O_RDWR)
    for stream in (0, 1, 2):
        os.dup2(quiet, stream)
    while os.read(read_end, 1):
        pass
    while kill_group_but_me():
        time.sleep(0.05)
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)


def kill_group_but_me():
    """Kills every other process of this one's group; how many there were."""
    me, group, killed = os.getpid(), os.getpgid(0), 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        with contextlib.suppress(OSError):
            with open(f"/proc/{entry}/stat") as stat:
                # The fields after the command's closing parenthesis: state, parent, group.
                fields = stat.read().rsplit(")", 1)[1].split()
            # A zombie has ended already; its parent or init reaps it.
            if int(fields[2]) == group and fields[0] != "Z":
                os.kill(int(entry), signal.SIGKILL)
                killed += 1
    return killed


def scratch_folder(prefix):
    """A new folder for a browser's profile and the like, removed by the
    caller or, however this process ends, by the watchdog."""
    helpers_group()
    return tempfile.mkdtemp(prefix=prefix, dir=_helpers[2])


def listening_port(pid, limit_s=60):
    """The TCP port a process of ours listens on, once it does: the server
    picks its own, so no other process can have taken it meanwhile."""
    deadline = time.monotonic() + limit_s
    while True:
        sockets = set()
        with contextlib.suppress(FileNotFoundError, ProcessLookupError):
            for descriptor in os.listdir(f"/proc/{pid}/fd"):
                with contextlib.suppress(FileNotFoundError):
                    target = os.readlink(f"/proc/{pid}/fd/{descriptor}")
                    if target.startswith("socket:["):
                        sockets.add(target[8:-1])
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as rows:
                for row in list(rows)[1:]:
                    fields = row.split()
                    # State 0A is LISTEN.
                    if fields[3] == "0A" and fields[9] in sockets:
                        return int(fields[1].rsplit(":", 1)[1], 16)
        if time.monotonic() > deadline:
            raise RuntimeError(f"process {pid} listens on no port after {limit_s} s")
        time.sleep(0.05)


@contextlib.contextmanager
def process(command, **options):
    """A helper process, ended (and waited for) when the block ends."""
    child = subprocess.Popen(command, process_group=helpers_group(), **options)
    try:
        yield child
    finally:
        child.terminate()
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


class ChromeDriverService(ChromeService):
    """chromedriver on a port it picks itself and names in its log, in the
    helpers' process group."""

    def __init__(self, scratch):
        self.log_path = os.path.join(scratch, "chromedriver.log")
        # Selenium up to 4.10 takes the log as log_file, later ones as
        # log_output (and drop log_file unread).
        log_option = "log_output" if "log_output" in inspect.signature(ChromeService).parameters else "log_file"
        open(self.log_path, "wb").close()
        # Appended to, so that emptying it between starts leaves no gap.
        super().__init__("/usr/bin/chromedriver", port=1, **{log_option: open(self.log_path, "ab")},
                         env=dict(os.environ, TMPDIR=scratch, HOME=scratch),
                         popen_kw={"process_group": helpers_group(), "cwd": scratch})
        # Chromium's lock socket lies in a folder it makes in TMPDIR.
        self.env["TMPDIR"] = _helpers[3]

    def command_line_args(self):
        return ["--port=0"]

    def start(self):
        # Given port 0, chromedriver takes a free IPv4 port and then the same
        # number on IPv6, which another process may already hold; it then
        # exits saying so, and a fresh start picks another number.
        for attempt in range(5):
            self._start_process(self.path)
            deadline = time.monotonic() + 60
            while True:
                ended = self.process.poll() is not None
                log = open(self.log_path, errors="replace").read()
                found = re.search(r"started successfully on port (\d+)", log)
                if found or ended:
                    break
                if time.monotonic() > deadline:
                    raise RuntimeError("chromedriver named no port:\n" + log)
                time.sleep(0.05)
            if found:
                self.port = int(found.group(1))
                break
            if "port not available" not in log or attempt == 4:
                raise RuntimeError(f"chromedriver ended with status {self.process.returncode}:\n" + log)
            os.truncate(self.log_path, 0)
        while not self.is_connectable():
            self.assert_process_still_running()
            time.sleep(0.05)


@contextlib.contextmanager
def chromium(scratch, scale=1):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run",
                 "--disable-crash-reporter", f"--window-size={VIEWPORT[0]},{VIEWPORT[1]}",
                 f"--force-device-scale-factor={scale}",
                 f"--user-data-dir={os.path.join(scratch, 'profile')}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root otherwise
    # chromedriver turns the background tab's throttling off unless told
    # not to; a person's browser has it on.
    options.add_experimental_option("excludeSwitches", ["disable-background-timer-throttling",
                                                        "disable-backgrounding-occluded-windows"])
    driver = webdriver.Chrome(service=ChromeDriverService(scratch), options=options)
    try:
        yield Chromium(driver, scale)
    finally:
        driver.quit()


# A fresh profile: no first-run pages, no reports, nothing fetched.
FIREFOX_PREFERENCES = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "network.connectivity-service.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "extensions.update.enabled": False,
}


@contextlib.contextmanager
def firefox(scratch):
    profile = os.path.join(scratch, "profile")
    os.makedirs(profile, exist_ok=True)
    with open(os.path.join(profile, "user.js"), "w") as file:
        for name, value in FIREFOX_PREFERENCES.items():
            file.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
    environment = dict(os.environ, HOME=scratch, TMPDIR=scratch, MOZ_CRASHREPORTER_DISABLE="1")
    command = ["/usr/bin/firefox-esr", "--headless", "--no-remote", "--profile", profile,
               "--remote-debugging-port=0", "about:blank"]
    log_path = os.path.join(scratch, "firefox.log")
    with open(log_path, "w") as log, process(command, env=environment, stdout=log, stderr=log) as child:
        # Firefox names the websocket's port in its log once it listens.
        url, deadline = None, time.monotonic() + 60
        while url is None:
            if child.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("Firefox did not open WebDriver BiDi:\n" + open(log_path).read())
            found = re.search(r"WebDriver BiDi listening on (ws://\S+)", open(log_path).read())
            url = found and found.group(1)
            time.sleep(0.05)
        browser = Firefox(url)
        try:
            yield browser
        finally:
            browser.close()


@contextlib.contextmanager
def xvfb():
    """An X server of its own, on a display number it picks itself."""
    read_end, write_end = os.pipe()
    with process(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1280x24", "-nolisten", "tcp"],
                 pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        yield ":" + number


@contextlib.contextmanager
def webkit(scratch, scale):
    with xvfb() as display:
        environment = dict(os.environ, DISPLAY=display, HOME=scratch, TMPDIR=scratch, GDK_SCALE=str(scale))
        with process(["/usr/bin/WebKitWebDriver", "--port=0"], env=environment,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) as driver_process:
            port = listening_port(driver_process.pid)
            print(f"WebKitWebDriver listens on port {port}")
            options = webdriver.WebKitGTKOptions()
            options.binary_location = MINIBROWSER
            options.add_argument("--automation")
            driver = None
            deadline = time.monotonic() + 20
            while driver is None:
                try:
                    driver = webdriver.Remote(f"http://127.0.0.1:{port}", options=options)
                except Exception:  # the driver is not listening yet
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.2)
            try:
                yield WebKit(driver, scale, display)
            finally:
                driver.quit()


def start(engine, scratch, scale=1):
    """The engine's browser with a fresh profile in `scratch`, which the
    caller removes. `scale` is the screen's pixels to a CSS pixel that the
    browser starts with; Chromium and Firefox can change it later, WebKitGTK
    cannot."""
    if engine == "firefox":
        return firefox(scratch)
    return {"chromium": chromium, "webkit": webkit}[engine](scratch, scale)


def again_if_page_lost(engine, scratch, attempt):
    """attempt(), and once more, in the scratch folder emptied, if WebKitGTK
    lost the page on its own, saying so: WebKitGTK ends a page whose process has not answered for a
    few seconds, as it can on a machine busy enough, and its driver then
    answers "Could not parse script result" or "session deleted because of
    page crash or hang". A page lost twice fails. The line it prints starts
    "started again", as the Wine tests' do, so that the test command's
    summary names each such retry (scripts/lib/started-again.sh): a page that
    hangs now and then shows there, not only in the test's log."""
    try:
        return attempt()
    except WebDriverException as error:
        text = str(error)
        if engine != "webkit" or not ("page crash or hang" in text or "Could not parse script result" in text):
            raise
        print(f"started again: WebKitGTK lost the page ({text.strip().splitlines()[0]})", flush=True)
    for entry in os.scandir(scratch):
        if entry.is_dir(follow_symlinks=False):
            shutil.rmtree(entry.path)
        else:
            os.unlink(entry.path)
    return attempt()
