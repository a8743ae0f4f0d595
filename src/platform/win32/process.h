#pragma once
// The process on Windows: its start-up, its breaks, its end with the report
// that may come before it, and its standard output and pauses.

#include <windows.h>

#include <string_view>

namespace Win32 {

// Ctrl+C and Ctrl+Break end the program with the report (closing the
// console, logging off and shutting down keep the system's handling); then
// the program runs, then the process ends with exit status 0.
[[noreturn]] void RunProcess(void (*program)());

// The one loop that writes all of a buffer to a handle, in pieces a DWORD
// can count. Gives 0 once all are written, else the error of the failure,
// ERROR_WRITE_FAULT where a write wrote nothing.
DWORD WriteAll(HANDLE handle, std::string_view bytes);

}  // namespace Win32
