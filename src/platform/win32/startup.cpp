#include "startup.h"

#include "../runtime.h"
#include "break_handling.h"

#include <windows.h>

void Win32::RunProcess(void (*program)())
{
    // The system does not scale the window: diamond.manifest says so.
    InstallBreakHandling();
    program();
    // Standard output is written unbuffered, so nothing is left to write out.
    // The window's thread still runs and owns the window: the process ends
    // here at once and takes both with it.
    ExitProcess(Runtime::exit_normal);
}
