// Start-up for Linux: break handling, the program, the end of the process.

#include "../runtime.h"
#include "break_handling.h"

#include <unistd.h>

int main()
{
    Posix::InstallBreakHandling();
    RunProgram();
    // Standard output is written unbuffered, so nothing is left to write out.
    // The window's thread still runs and owns the window: the process ends
    // here at once and takes both with it, rather than tearing down what that
    // thread uses.
    _exit(Runtime::exit_normal);
}
