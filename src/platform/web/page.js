// The page around the program, on the window's thread: it starts the
// program on a thread of its own (a worker made from the script the page
// holds, worker.js) and hands it the canvas; it shows what the program writes
// on the console panel (and in the browser's console), takes the keys and the
// Break control, shows the end of a run with its exit status, runs the program
// again from its control, and fits the drawing area to the screen.

// The script runs: what the page says where it does not (after this script
// in the page, so not there yet) is not shown (index.html).
document.documentElement.classList.add("script-ran");

// The addresses the page starts scripts from, its thread's blob: address and
// its service worker's sw.js, made only here. A host that requires Trusted
// Types for scripts (require-trusted-types-for 'script') allows this policy
// by its name (trusted-types diamond), as the build's _headers does; a
// browser without Trusted Types takes the addresses as they are, and so
// does one whose page's policy refuses this one's name (refused), where
// they are then refused in their turn.
const scriptAddresses = (() => {
    // A blob: address is one this page made (of its own program's script).
    const allowed = (url) => url.startsWith("blob:") || url == "sw.js";
    const check = (url) => {
        if (!allowed(url))
            throw new TypeError("not one of the page's script addresses: " + url);
        return url;
    };
    try {
        if (self.trustedTypes)
            return trustedTypes.createPolicy("diamond", {createScriptURL: check});
    } catch (refused) {
        return {createScriptURL: check, refused: true};
    }
    return {createScriptURL: check};
})();

const page = {
    worker: null,
    // Whether a run was asked for and has not ended (the program's thread
    // may still be making the module ready): keys and Break go to it.
    running: false,
    // What the program's thread has told: that its script runs, that a
    // run began; and whether the page gave up on the program.
    loaded: false,
    started: false,
    failed: false,
    // The page's security policy refused the program's thread.
    threadRefused: false,
    // The drawing area's size in canvas pixels, as the program's thread
    // opened it (a canvas handed to a worker no longer tells its own).
    size: {width: 0, height: 0},
    // The start of a line not yet ended, per stream, for the browser's console.
    unended: ["", "", ""],

    start() {
        for (const id of ["again", "break"])
            document.getElementById(id).hidden = false;
        const canvas = document.getElementById("graph");
        if (!canvas.transferControlToOffscreen || typeof Worker != "function") {
            this.couldNotStart("this browser cannot hand the drawing area to a thread of its own " +
                               "(OffscreenCanvas); the page needs a newer browser");
            return;
        }
        // A worker refused by the page's security policy (worker-src) is
        // told of as a violation of its blob: address, and as the worker's
        // error without a word, in either order.
        document.addEventListener("securitypolicyviolation", (event) => {
            if (!/^(worker|child|script|default)-src/.test(event.effectiveDirective) ||
                !event.blockedURI.startsWith("blob") || this.loaded)
                return;
            this.threadRefused = true;
            if (this.failed)
                this.couldNotStart(this.refusedThread());
        });
        // From a blob: address, so that the page stays one file and also
        // opens straight from disk.
        const program = new Blob([document.getElementById("program").textContent], {type: "text/javascript"});
        try {
            this.worker = new Worker(scriptAddresses.createScriptURL(URL.createObjectURL(program)));
        } catch (error) {
            this.couldNotStart(error.name == "SecurityError" ? this.refusedThread() :
                               scriptAddresses.refused ? "this page's security policy does not allow its " +
                                                         "Trusted Types policy (diamond)" :
                               "its thread did not start (" + error + ")");
            return;
        }
        this.worker.addEventListener("message", (event) => this.heard(event.data));
        // An error the program's thread did not report itself: its script
        // never ran, or the thread ended.
        this.worker.addEventListener("error", (event) => {
            if (this.failed)
                return;
            const told = event.message ? " (" + event.message + ")" : "";
            if (!this.loaded)
                this.couldNotStart(this.threadRefused ? this.refusedThread() :
                                   "its thread did not start" + told);
            else if (!this.started)
                this.couldNotStart("its thread ended before the program began" + told);
            else
                this.fail(event.message || "its thread ended without a word");
        });
        // The place the drawing area will take, kept from the first paint so
        // that nothing moves when the program opens it; the program's thread
        // says the size it opened.
        this.size = {width: canvas.width, height: canvas.height};
        const offscreen = canvas.transferControlToOffscreen();
        this.whenAsked(() => {
            this.begin();
            this.worker.postMessage({kind: "start", canvas: offscreen}, [offscreen]);
        });

        document.getElementById("again").addEventListener("click", () => {
            this.begin();
            this.worker.postMessage({kind: "run"});
        });
        // The key goes no further (no copy, no other shortcut) while the
        // program runs. C is matched by its place on the keyboard as well as
        // by its value, so it breaks on every layout (the value is another
        // letter on a Cyrillic one). Ctrl+Break reaches a page as the Pause
        // key ("Cancel" with Ctrl). The Break control is for screens with no
        // keyboard. A break while the module is made ready ends the run at
        // its first pause, as any break.
        document.addEventListener("keydown", (event) => {
            const isBreak = (event.ctrlKey && (event.key.toLowerCase() == "c" || event.code == "KeyC")) ||
                            event.code == "Pause" || event.key == "Pause" || event.key == "Cancel";
            if (!isBreak || !this.running)
                return;
            event.preventDefault();
            this.worker.postMessage({kind: "break"});
        });
        document.getElementById("break").addEventListener("click", () => {
            if (this.running)
                this.worker.postMessage({kind: "break"});
        });
    },

    refusedThread() {
        return "this page's security policy does not allow its thread (a worker from a blob: address)";
    },

    // A run starts.
    begin() {
        const status = document.getElementById("status");
        document.getElementById("again").disabled = true;
        status.textContent = this.started ? "The program is running." : "The program is starting.";
        delete status.dataset.exitStatus;
        document.getElementById("console").textContent = "";
        this.unended = ["", "", ""];
        this.running = true;
        document.getElementById("break").disabled = false;
    },

    // What the program's thread tells.
    heard(message) {
        switch (message.kind) {
        case "loaded":
            this.loaded = true;
            break;
        case "started":
            this.started = true;
            if (!this.failed)
                document.getElementById("status").textContent = "The program is running.";
            break;
        case "unstarted":
            this.couldNotStart(message.reason);
            break;
        case "write":
            this.write(message.stream, message.text);
            break;
        case "open":
            this.size = {width: message.width, height: message.height};
            document.getElementById("window").hidden = false;
            this.fit.apply();
            break;
        case "exit":
            this.end();
            document.getElementById("again").disabled = false;
            document.getElementById("status").textContent =
                "The program ended with exit status " + message.status + ".";
            document.getElementById("status").dataset.exitStatus = message.status;
            break;
        case "failed":
            this.fail(message.error);
            break;
        }
    },

    end() {
        this.running = false;
        document.getElementById("break").disabled = true;
        for (let stream = 1; stream <= 2; ++stream)
            if (this.unended[stream])
                this.log(stream, this.unended[stream]);
    },

    // A fault, not an exit: the module is in a state no run can start from,
    // so it is not offered again.
    fail(error) {
        this.giveUp("The program failed: " + error);
    },

    // The program cannot start at all, and why.
    couldNotStart(reason) {
        this.giveUp("The program could not start: " + reason + ".");
    },

    giveUp(text) {
        this.end();
        this.failed = true;
        for (const id of ["run", "again", "break"])
            document.getElementById(id).disabled = true;
        document.getElementById("run").hidden = true;
        const status = document.getElementById("status");
        status.textContent = text;
        status.dataset.failed = "";
    },

    write(stream, text) {
        const piece = document.createElement("span");
        piece.className = stream == 2 ? "error" : "output";
        piece.textContent = text;
        document.getElementById("console").append(piece);

        const lines = (this.unended[stream] + text).split("\n");
        this.unended[stream] = lines.pop();
        for (const line of lines)
            this.log(stream, line.replace(/\r$/, ""));
    },

    log(stream, line) {
        // A blank line (the report has one) says nothing in the browser's console.
        if (line === "")
            return;
        if (stream == 2)
            console.error(line);
        else
            console.log(line);
    },

    // The animation plays as the page loads, unless the system asks for
    // reduced motion: then it waits for the Run control, which only then is
    // offered.
    whenAsked(play) {
        const run = document.getElementById("run");
        if (!matchMedia("(prefers-reduced-motion: reduce)").matches) {
            run.hidden = true;
            play();
            return;
        }
        document.getElementById("status").textContent = "The program is ready: Run plays the animation.";
        run.addEventListener("click", () => {
            run.hidden = true;
            play();
        }, {once: true});
        run.hidden = false;
        run.disabled = false;
    },
};

// A control taken away while it has the focus (Run again or Run as they
// start a run, Break as the run ends) hands the focus on to the control
// offered in its place, so that the keyboard's place on the page is kept.
// Where none is offered yet, the next one that is gets it, unless the
// focus has gone elsewhere meanwhile.
page.keepFocus = () => {
    const bar = document.getElementById("status").parentElement;
    const controls = [...bar.querySelectorAll("button")];
    const offered = (control) => !control.disabled && !control.hidden;
    let focused = null;
    for (const control of controls) {
        control.addEventListener("focus", () => { focused = control; });
        // Left for another place on the page, not taken away.
        control.addEventListener("blur", () => { if (offered(control)) focused = null; });
    }
    new MutationObserver(() => {
        // Some engines still name the control that was taken away as the
        // focused one when this runs, others already the page's body.
        const now = document.activeElement;
        if (controls.includes(now) && !offered(now))
            focused = now;
        else if (focused === null || offered(focused) || (now !== null && now !== document.body))
            return;
        const next = controls.find(offered);
        if (next)
            next.focus();
    }).observe(bar, {subtree: true, attributes: true, attributeFilter: ["disabled", "hidden"]});
};

// Served over HTTP, the page can be installed as an app (its manifest) and
// keeps itself for use offline (its service worker, which must be a file of
// the same origin); both lie beside index.html. From disk neither can be
// had, nor is either needed, so neither is asked for.
page.offerInstall = () => {
    if (!/^https?:$/.test(location.protocol))
        return;
    const manifest = document.createElement("link");
    manifest.rel = "manifest";
    manifest.href = "manifest.webmanifest";
    document.head.append(manifest);
    if ("serviceWorker" in navigator)
        navigator.serviceWorker.register(scriptAddresses.createScriptURL("sw.js")).catch(
            (error) => console.warn("The page is not kept for use offline: " + error));
};

// The page on any screen: the drawing area, the console panel and the
// controls all in view, with no scrolling. The drawing area is shown at the
// largest whole number of screen pixels per canvas pixel that fits, so that
// its squares stay crisp; only where not even one fits is it smoothed down.
page.fit = {
    // Down to half a screen pixel per canvas pixel: a screen pixel then
    // spans two canvas pixels, and whatever the browser's filter reaches
    // around them stays inside the 7 by 7 pixels that a block has of its own
    // colour, so every block's middle keeps it. Smaller, the page scrolls.
    smallest: 0.5,

    // The CSS pixels that the rest of the page leaves the canvas, laid out
    // as the body is now.
    room() {
        const area = document.getElementById("window").getBoundingClientRect();
        const canvas = document.getElementById("graph").getBoundingClientRect();
        const panel = document.getElementById("console").getBoundingClientRect();
        const controls = document.getElementById("status").parentElement.getBoundingClientRect();
        const margins = getComputedStyle(document.body);
        const view = document.documentElement;
        const beside = document.body.classList.contains("beside");
        const left = area.left + scrollX, top = area.top + scrollY;
        const bottom = view.clientHeight - parseFloat(margins.marginBottom);
        // Beside, the panel and the controls need the height too.
        if (beside && controls.bottom + scrollY > bottom)
            return {width: 0, height: 0};
        const right = beside ? panel.right - area.right : 0;
        const under = beside ? 0 : controls.bottom - area.bottom;
        return {
            width: view.clientWidth - parseFloat(margins.marginRight) - left - (area.width - canvas.width) - right,
            height: bottom - top - (area.height - canvas.height) - under,
        };
    },

    // Screen pixels per canvas pixel in a room of so many screen pixels.
    scale(width, height) {
        const size = page.size;
        // The slack is for rounding: a room of exactly 800 screen pixels
        // may come out a hair under.
        const most = Math.min(width / size.width, height / size.height) + 1e-6;
        return most >= 1 ? Math.floor(most) : Math.max(most, this.smallest);
    },

    // Whether the browser has laid the page out once on its own: until then
    // nothing is measured, so that the start-up script forces no layout.
    laidOut: false,

    apply() {
        if (!this.laidOut)
            return;
        // What is laid out shows from its first fitting on (index.html).
        document.body.classList.add("fitted");
        if (getComputedStyle(document.getElementById("window")).display == "none")
            return;
        // The page too large before, the view had scroll bars that fitting
        // takes away: then fit the larger view once more.
        const view = document.documentElement;
        for (let pass = 0; pass < 2; ++pass) {
            const width = view.clientWidth, height = view.clientHeight;
            this.applyToView();
            if (view.clientWidth == width && view.clientHeight == height)
                break;
        }
    },

    applyToView() {
        const canvas = document.getElementById("graph");
        const ratio = devicePixelRatio;
        // The arrangement the page has first, as it is laid out already;
        // the other only then. Stacked where both show it as large.
        const now = document.body.classList.contains("beside");
        let best;
        for (const beside of [now, !now]) {
            document.body.classList.toggle("beside", beside);
            const room = this.room();
            const scale = this.scale(room.width * ratio, room.height * ratio);
            if (best === undefined || scale > best.scale || (scale == best.scale && !beside))
                best = {beside, scale};
        }
        document.body.classList.toggle("beside", best.beside);
        // A whole number of screen pixels each way; the browser puts the
        // drawing area on whole screen pixels.
        canvas.style.width = Math.floor(page.size.width * best.scale) / ratio + "px";
        canvas.style.height = Math.floor(page.size.height * best.scale) / ratio + "px";
        canvas.classList.toggle("smoothed", best.scale < 1);
        this.tellScale(best.scale);
    },

    // The canvas's pixels to each of the program's that the program's
    // thread is told to keep (worker.js): as many as the screen shows one
    // on, so that the browser need not scale the canvas up. Browsers refuse
    // a canvas much larger than 4096 by 4096 pixels' area (phones' first):
    // then the largest whole part of that which fits, and the browser
    // scales the rest by a whole number, its squares crisp (index.html).
    largest: 4096 * 4096,
    told: 1,
    tellScale(scale) {
        let kept = scale >= 1 ? scale : 1;
        while (kept > 1 && (scale % kept || page.size.width * page.size.height * kept * kept > this.largest))
            --kept;
        if (kept == this.told || !page.worker)
            return;
        this.told = kept;
        page.worker.postMessage({kind: "scale", scale: kept});
    },

    // Fits again when the window is resized or turned, when the zoom or the
    // screen changes the pixel ratio, when the drawing area is shown or
    // given up and when the controls change their text; first in the first
    // task after the browser has shown its first frame.
    watch() {
        const refit = () => this.apply();
        addEventListener("resize", refit);
        const watchRatio = () => matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener(
            "change", () => { refit(); watchRatio(); }, {once: true});
        watchRatio();
        const changes = new MutationObserver(refit);
        changes.observe(document.getElementById("window"), {attributes: true, attributeFilter: ["hidden"]});
        changes.observe(document.getElementById("status").parentElement,
                        {subtree: true, childList: true, characterData: true, attributes: true});
        requestAnimationFrame(() => setTimeout(() => {
            this.laidOut = true;
            refit();
        }));
    },
};
page.keepFocus();
page.offerInstall();
page.start();
page.fit.watch();
