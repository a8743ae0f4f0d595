// The page around the program: it starts the program as it loads, shows
// what the program writes on the console panel (and in the browser's
// console), shows the end of a run with its exit status, and runs the
// program again from its control. It uses only the runtime methods the
// build asks Emscripten for (CMakeLists.txt).

Module.page = {
    running: false,
    // Set by the program as it exits; a run that ends without it failed.
    exitStatus: undefined,
    // The start of a line not yet ended, per stream, for the browser's console.
    unended: ["", "", ""],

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
        if (stream == 2)
            console.error(line);
        else
            console.log(line);
    },

    exiting(status) {
        this.exitStatus = status;
    },

    async run() {
        const status = document.getElementById("status");
        const again = document.getElementById("again");
        const breakControl = document.getElementById("break");
        again.disabled = true;
        status.textContent = "The program is running.";
        delete status.dataset.exitStatus;
        document.getElementById("console").textContent = "";
        this.unended = ["", "", ""];
        this.exitStatus = undefined;

        // A run ended by a break leaves the program's stack pointer where
        // the break found it.
        const stackTop = Module.stackSave();
        let failure;
        this.running = true;
        breakControl.disabled = false;
        try {
            this.exitStatus = await Module.ccall("RunOnce", "number", [], [], {async: true});
        } catch (error) {
            if (this.exitStatus === undefined)
                failure = error;
        } finally {
            this.running = false;
            breakControl.disabled = true;
            for (let stream = 1; stream <= 2; ++stream)
                if (this.unended[stream])
                    this.log(stream, this.unended[stream]);
        }
        if (failure !== undefined) {
            // A fault, not an exit: the module is in a state no run can
            // start from, so it is not offered again.
            status.textContent = "The program failed: " + failure;
            status.dataset.failed = "";
            throw failure;
        }
        Module.stackRestore(stackTop);
        again.disabled = false;
        status.textContent = "The program ended with exit status " + this.exitStatus + ".";
        status.dataset.exitStatus = this.exitStatus;
    },
};

Module.onRuntimeInitialized = () => {
    document.getElementById("again").addEventListener("click", () => Module.page.run());
    Module.page.run();
};
