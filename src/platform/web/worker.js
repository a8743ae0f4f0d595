// The program's thread: the module runs in a dedicated worker that the
// page's window thread starts (page.js) and hands the canvas to. A worker's
// timers keep their pace in a background tab, where a page's are slowed to
// one a second, so the program's pauses last what they ask there too. It
// uses only the runtime methods the build asks Emscripten for
// (CMakeLists.txt).
//
// The window thread sends: {kind: "start", canvas} once, {kind: "run"} for
// a run again, {kind: "break"}. This thread sends: {kind: "open", width,
// height} as the drawing area opens, {kind: "write", stream, text} for what
// the program writes, {kind: "exit", status} as a run ends, and {kind:
// "failed", error} for a fault. Other kinds are someone else's and ignored.

Module.program = {
    // The canvas the page handed over, and its one 2D context (undefined
    // until asked for, null where the browser gives none).
    canvas: null,
    context: undefined,
    // The fill colour the context has, as 0xRRGGBB.
    rgb: undefined,
    running: false,
    // Set when the window thread tells of a break; the program notices it
    // in its next pause (break_handling.cpp).
    breakPressed: false,
    // Set by the program as it exits; a run that ends without it failed.
    exitStatus: undefined,

    tell(message) {
        postMessage(message);
    },

    fill(left, top, width, height, rgb) {
        if (this.rgb !== rgb) {
            this.rgb = rgb;
            this.context.fillStyle = "#" + rgb.toString(16).padStart(6, "0");
        }
        this.context.fillRect(left, top, width, height);
    },

    async run() {
        this.running = true;
        this.breakPressed = false;
        this.exitStatus = undefined;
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
};

{
    const ready = new Promise((resolve) => { Module.onRuntimeInitialized = resolve; });
    addEventListener("message", async (event) => {
        const message = event.data, program = Module.program;
        if (message.kind == "start") {
            program.canvas = message.canvas;
            await ready;
            program.run();
        } else if (message.kind == "run" && !program.running) {
            program.run();
        } else if (message.kind == "break" && program.running) {
            program.breakPressed = true;
        }
    });
}
