// The program's thread: the module runs in a dedicated worker that the
// page's window thread starts (page.js) and hands the canvas to. A worker's
// timers keep their pace in a background tab, where a page's are slowed to
// one a second, so the program's pauses last what they ask there too. It
// uses only the runtime methods the build asks Emscripten for
// (CMakeLists.txt).
//
// The window thread sends: {kind: "start", canvas} once, {kind: "run"} for
// a run again, {kind: "break"}, and {kind: "scale", scale} whenever the
// screen pixels it shows a canvas pixel on change. This thread sends:
// {kind: "loaded"} as its script begins, {kind: "started"} as a run begins,
// {kind: "open", width, height} as the drawing area opens, {kind: "write",
// stream, text} for what the program writes, {kind: "exit", status} as a
// run ends, {kind: "unstarted", reason} when the module cannot start, and
// {kind: "failed", error} for a fault. Other kinds are someone else's and
// ignored.

postMessage({kind: "loaded"});

Module.program = {
    // The canvas the page handed over, and its one 2D context (undefined
    // until asked for, null where the browser gives none).
    canvas: null,
    context: undefined,
    // The fill colour the context has, as 0xRRGGBB.
    rgb: undefined,
    // The drawing area's size in the program's pixels while it is open.
    size: null,
    // The canvas's pixels to each of the program's, each way: as many as
    // the screen shows one on, so that the browser shows the canvas as it
    // is. Some engines smooth a worker's canvas as they scale it up,
    // whatever the page's style asks, so none is left to scale it.
    scale: 1,
    running: false,
    // A run asked for while the module is still being made ready.
    starting: false,
    // Set when the window thread tells of a break, also while the module is
    // being made ready; the program notices it in its next pause
    // (break_handling.cpp).
    breakPressed: false,
    // Set by the program as it exits; a run that ends without it failed.
    exitStatus: undefined,

    tell(message) {
        postMessage(message);
    },

    // The drawing area opened at that size, in the colour 0xRRGGBB all over.
    open(width, height, rgb) {
        this.size = {width, height};
        this.canvas.width = width * this.scale;
        this.canvas.height = height * this.scale;
        // A new size resets the context's fill colour.
        this.rgb = undefined;
        this.fill(0, 0, width, height, rgb);
    },

    // A rectangle of the program's pixels in the colour 0xRRGGBB.
    fill(left, top, width, height, rgb) {
        if (this.rgb !== rgb) {
            this.rgb = rgb;
            this.context.fillStyle = "#" + rgb.toString(16).padStart(6, "0");
        }
        const scale = this.scale;
        this.context.fillRect(left * scale, top * scale, width * scale, height * scale);
    },

    // The canvas at a new scale, with the picture it shows: each of the
    // program's pixels copied, exactly, to its square of the new size.
    rescale(scale) {
        const old = this.scale;
        if (scale == old || !(scale >= 1 && Number.isInteger(scale)))
            return;
        this.scale = scale;
        if (!this.size || !this.context)
            return;
        const {width, height} = this.size;
        // Read from a copy: a canvas read back more than once asks in the
        // console to be made for reading.
        const copy = new OffscreenCanvas(width * old, height * old);
        const copyContext = copy.getContext("2d");
        copyContext.drawImage(this.canvas, 0, 0);
        const before = new Uint32Array(copyContext.getImageData(0, 0, width * old, height * old).data.buffer);
        const picture = new ImageData(width * scale, height * scale);
        const after = new Uint32Array(picture.data.buffer);
        for (let y = 0; y < height * scale; ++y) {
            const row = Math.floor(y / scale) * old * width * old;
            for (let x = 0; x < width * scale; ++x)
                after[y * width * scale + x] = before[row + Math.floor(x / scale) * old];
        }
        this.canvas.width = width * scale;
        this.canvas.height = height * scale;
        this.rgb = undefined;
        this.context.putImageData(picture, 0, 0);
    },

    async run() {
        this.running = true;
        this.exitStatus = undefined;
        this.tell({kind: "started"});
        // A run ends by an exit that leaves the program's stack pointer
        // where the exit found it.
        const stackTop = Module.stackSave();
        let failure;
        try {
            await Module.ccall("RunOnce", null, [], [], {async: true});
        } catch (error) {
            failure = error;
        }
        this.running = false;
        if (this.exitStatus === undefined) {
            // A fault, not an exit: the module is in a state no run can
            // start from. The error goes on to the browser's console, and
            // to the window thread as the worker's error.
            this.tell({kind: "failed", error: String(failure)});
            reportError(failure);
            return;
        }
        Module.stackRestore(stackTop);
        this.tell({kind: "exit", status: this.exitStatus});
    },

    // Why the module could not be made ready, in a person's words: the
    // error alone cannot tell a browser's refusal from a damaged module, so
    // the browser is asked to compile and instantiate the smallest module
    // there is (some engines refuse the one, some the other).
    startFailure(error) {
        const told = error instanceof Error ? String(error) : String(error ?? "no reason given");
        if (typeof WebAssembly != "object")
            return "this browser does not run WebAssembly (it is missing or turned off)";
        try {
            new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0])));
        } catch (refusal) {
            if (/security policy|CSP|unsafe-eval/i.test(String(refusal)))
                return "this page's security policy does not allow WebAssembly";
            return "this browser does not allow WebAssembly (" + refusal + ")";
        }
        if (error instanceof WebAssembly.CompileError || error instanceof WebAssembly.LinkError)
            return "its WebAssembly module is damaged (" + told + ")";
        if (error instanceof RangeError || /out of memory/i.test(told))
            return "the browser could not give it the memory it needs (" + told + ")";
        return "its module could not be made ready (" + told + ")";
    },
};

{
    const program = Module.program;
    let ready = false;
    const whenReady = new Promise((resolve) => {
        Module.onRuntimeInitialized = () => {
            ready = true;
            resolve();
        };
    });
    // A failure while the module is made ready (its compiling refused, its
    // runtime's abort) ends this thread's use: the window thread is told
    // why, and the error goes to the browser's console as this thread's
    // own. Later errors are a run's (run() reports them).
    let unstarted = false;
    const notReady = (event, error) => {
        if (ready)
            return;
        event.preventDefault();
        console.error(error);
        if (!unstarted)
            program.tell({kind: "unstarted", reason: program.startFailure(error)});
        unstarted = true;
        program.starting = false;
    };
    addEventListener("error", (event) => notReady(event, event.error ?? event.message));
    addEventListener("unhandledrejection", (event) => notReady(event, event.reason));

    addEventListener("message", (event) => {
        const message = event.data;
        if (message.kind == "start" || (message.kind == "run" && !program.running && !program.starting)) {
            if (message.canvas)
                program.canvas = message.canvas;
            program.breakPressed = false;
            program.starting = true;
            whenReady.then(() => {
                program.starting = false;
                program.run();
            });
        } else if (message.kind == "break" && (program.running || program.starting)) {
            program.breakPressed = true;
        } else if (message.kind == "scale") {
            program.rescale(message.scale);
        }
    });
}
