// Start-up in a page: the program's thread (worker.js) calls this once as
// the page loads and again for every run from the page's control; every run
// ends through Runtime::EndProcess, with status 0 when the program returns.

#include "../runtime.h"

#include <emscripten.h>

extern "C" EMSCRIPTEN_KEEPALIVE void RunOnce()
{
    // The program's variables need no reset between runs: every loop sets
    // its variable, and every block corner is written before it is read.
    RunProgram();
    Runtime::EndProcess(Runtime::exit_normal);
}
