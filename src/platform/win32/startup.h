#pragma once

namespace Win32 {

// The start-up of the process: break handling, the program,
// then the end of the process with exit status 0.
[[noreturn]] void RunProcess(void (*program)());

// Ends the process with `status`, the window's thread first; see
// Win32Graph::EndWindowThread. Every end of the process goes through here.
[[noreturn]] void EndProcess(int status);

}  // namespace Win32
