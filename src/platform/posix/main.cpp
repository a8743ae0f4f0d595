// Start-up for Linux: standard descriptors, break handling, the program, the end of the process.

#include "services/runtime.h"
#include "break_handling.h"
#include "standard_descriptors.h"

int main()
{
    Posix::CoverClosedStandardDescriptors();
    Posix::InstallBreakHandling();
    RunProgram();
    // Standard output is written unbuffered, so nothing is left to write out.
    Runtime::EndProcess(Runtime::exit_normal);
}
