#pragma once
// What each platform gives the console service: its one system call.

#include <string_view>

namespace Console {

// Writes all of `bytes` to standard output, or ends the process with the
// report of a failed write (Runtime::AbortOnWriteError).
void WriteStandardOutput(std::string_view bytes);

}  // namespace Console
