#pragma once
// The seam between the platform's start-up code and the program.

#include <cstdint>
#include <string_view>

// The program's entry: defined by the program module, called by the
// platform's start-up code (once; in a page once a run), which ends the
// process (in a page, the run) when it returns.
void RunProgram();

namespace Runtime {

// Exit statuses of the process.
inline constexpr int exit_normal = 0;
inline constexpr int exit_fatal = 9;

// Numbers of the report line "#RTS: unhandled exception #<number>: <text>".
inline constexpr std::uint32_t user_break = 21;
inline constexpr std::uint32_t io_exception = 4;

// Ends the process with `status`: after the program, after a failure of the
// window, after a report. Each platform has its own. In a page it ends the
// run alone, through std::_Exit, which leaves the module ready for another
// run, and the page shows the status. The off-screen tools, which only
// record the program, end from their main like any other tool.
[[noreturn]] void EndProcess(int status);

// Writes the three-line report to standard error, writes "errinfo.$$$" and
// ends the process with exit status 9. Safe to call from a signal handler.
[[noreturn]] void Abort(std::uint32_t number, std::string_view text);

// Ends the process because writing standard output failed with `error_code`.
[[noreturn]] void AbortOnWriteError(std::uint32_t error_code);

}  // namespace Runtime
