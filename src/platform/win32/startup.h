#pragma once

namespace Win32 {

// The start-up of the process: break handling, the program,
// then the end of the process with exit status 0.
[[noreturn]] void RunProcess(void (*program)());

}  // namespace Win32
