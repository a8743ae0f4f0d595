// Ctrl+C and Ctrl+Break from the console end the program with the report.

#include "break_handling.h"

#include "../report.h"
#include "../runtime.h"

#include <windows.h>

namespace {

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        Runtime::Abort(Runtime::user_break, Report::user_break_text);
    default:
        return FALSE;  // close, logoff, shutdown: the system's own handling
    }
}

}  // namespace

void Win32::InstallBreakHandling()
{
    // Ctrl+C may come in ignored from the parent; this program answers it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
