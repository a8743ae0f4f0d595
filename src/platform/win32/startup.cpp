#include "startup.h"

#include "../runtime.h"
#include "break_handling.h"
#include "service.h"

#include <windows.h>

void Win32::RunProcess(void (*program)())
{
    // The system does not scale the window: diamond.manifest says so.
    InstallBreakHandling();
    program();
    // Standard output is written unbuffered, so nothing is left to write out.
    EndProcess(Runtime::exit_normal);
}

void Win32::EndProcess(int status)
{
    // The window goes with its thread, just before the process ends.
    Win32Graph::EndWindowThread();
    ExitProcess(static_cast<UINT>(status));
}
