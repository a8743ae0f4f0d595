#include "startup.h"

#include "../runtime.h"
#include "break_handling.h"
#include "service.h"

#include <windows.h>

void Win32::RunProcess(void (*program)())
{
    // Pixels are the display's own: the system must not scale the window.
    SetProcessDPIAware();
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
