// Start-up in a page: the page calls this once as it loads and again for
// every run from its control; the run ends when it returns (status 0) or
// through Runtime::Abort (status 9).

#include "../runtime.h"
#include "web.h"

#include <emscripten.h>

extern "C" EMSCRIPTEN_KEEPALIVE int RunOnce()
{
    Web::ListenForBreak();
    // The program's variables need no reset between runs: every loop sets
    // its variable, and every block corner is written before it is read.
    RunProgram();
    return Runtime::exit_normal;
}
