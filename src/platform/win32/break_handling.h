#pragma once

namespace Win32 {

// Ctrl+C and Ctrl+Break end the program with the report; closing the
// console, logging off and shutting down keep the system's handling.
void InstallBreakHandling();

}  // namespace Win32
