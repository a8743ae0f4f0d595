// Start-up in a page: the program's thread (worker.js) calls this for every
// run: the first as the page loads (or, where the system asks for reduced
// motion, once Run is pressed), each later one at Run again. Every run ends
// through Runtime::EndProcess, with status 0 when the program returns.

#include "services/runtime.h"

#include <emscripten.h>

extern "C" EMSCRIPTEN_KEEPALIVE void RunOnce()
{
    // The program's variables need no reset between runs: every loop sets
    // its variable, and every block corner is written before it is read.
    RunProgram();
    Runtime::EndProcess(Runtime::exit_normal);
}
