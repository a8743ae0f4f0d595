// The page around the program: it starts the program as it loads, shows
// what the program writes on the console panel (and in the browser's
// console), shows the end of a run with its exit status, and runs the
// program again from its control.

Module.page = {
    running: false,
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

    async run() {
        const status = document.getElementById("status");
        const again = document.getElementById("again");
        again.disabled = true;
        status.textContent = "The program is running.";
        delete status.dataset.exitStatus;
        document.getElementById("console").textContent = "";
        this.unended = ["", "", ""];

        // A run ended by a break leaves the program's stack pointer where
        // the break found it.
        const stackTop = stackSave();
        let exitStatus;
        this.running = true;
        try {
            exitStatus = await ccall("RunOnce", "number", [], [], {async: true});
        } catch (error) {
            if (!(error instanceof ExitStatus)) {
                // A fault of the module itself: it cannot run again.
                status.textContent = "The program failed: " + error;
                throw error;
            }
            exitStatus = error.status;
        } finally {
            this.running = false;
            stackRestore(stackTop);
            for (let stream = 1; stream <= 2; ++stream)
                if (this.unended[stream])
                    this.log(stream, this.unended[stream]);
            again.disabled = ABORT;
        }
        status.textContent = "The program ended with exit status " + exitStatus + ".";
        status.dataset.exitStatus = exitStatus;
    },
};

Module.onRuntimeInitialized = () => {
    document.getElementById("again").addEventListener("click", () => Module.page.run());
    Module.page.run();
};
