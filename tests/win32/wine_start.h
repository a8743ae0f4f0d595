#pragma once
// Wine's own start of a process now and then fails before the program is
// loaded: ntdll cannot map the page of shared user data at its fixed address
// (0x7ffe0000, STATUS_CONFLICTING_ADDRESSES), says so on its err channel for
// "virtual" and ends the process with status 1 (measured under 64-bit Wine
// 8.0, graph_probe.exe window three at a time in one prefix: 1 run in about
// 1,200, and again 1 in about 1,650, within 0.3 s, writing nothing else).
// None of the program's code has run, so it is no fault of the program's;
// the sessions keep that channel on so that a test which fails on such a
// run says so, rather than blame the program or pass over it.

#include "process.h"

#include <string>

namespace WineTesting {

// What made Wine fail to start the process, for a failure message; empty
// when the process was started.
inline std::string WineStartFailure(const TestSupport::ProcessResult& result)
{
    if (result.exit_status != 1 || result.err.find("failed to map the shared user data") == std::string::npos)
        return {};
    return "\n(Wine failed to start the process before loading the program, a fault of Wine's own: " + result.err +
           ")";
}

}  // namespace WineTesting
