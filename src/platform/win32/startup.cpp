#include "startup.h"

#include "../runtime.h"
#include "break_handling.h"

void Win32::RunProcess(void (*program)())
{
    // The system does not scale the window: diamond.manifest says so.
    InstallBreakHandling();
    program();
    // Standard output is written unbuffered, so nothing is left to write out.
    Runtime::EndProcess(Runtime::exit_normal);
}
