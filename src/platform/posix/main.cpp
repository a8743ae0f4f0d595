// Start-up for Linux: break handling, the program, the end of the process.

#include "services/runtime.h"
#include "break_handling.h"

int main()
{
    Posix::InstallBreakHandling();
    RunProgram();
    // Standard output is written unbuffered, so nothing is left to write out.
    Runtime::EndProcess(Runtime::exit_normal);
}
