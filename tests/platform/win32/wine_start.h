#pragma once
// Wine's own start of a process now and then fails before the program is
// loaded: ntdll cannot map the page of shared user data at its fixed address
// (0x7ffe0000, STATUS_CONFLICTING_ADDRESSES), says so on its err channel for
// "virtual" and ends the process with status 1 (measured under 64-bit Wine
// 8.0, graph_probe.exe window three at a time in one prefix: 1 run in about
// 1,200, and again 1 in about 1,650, within 0.3 s, writing nothing else).
// None of the program's code has run, so it is no fault of the program's;
// the sessions keep that channel on so that such a run is told apart: a
// run to the end is started again, saying so, and any other check that
// fails on one says so, rather than blame the program or pass over it.

#include "process.h"

#include <iostream>
#include <string>
#include <vector>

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

// Runs a program under Wine to its end. Where Wine failed to start it, the
// run tells nothing of the program: it says so and starts it again, up to
// twice more.
inline TestSupport::ProcessResult RunToEndUnderWine(const std::vector<std::string>& command,
                                                    const TestSupport::ProcessOptions& options)
{
    for (int attempt = 1;; ++attempt) {
        TestSupport::ProcessResult result = TestSupport::RunToEnd(command, options);
        const std::string failure = WineStartFailure(result);
        if (failure.empty() || attempt == 3)
            return result;
        std::cout << "started again:" << failure << "\n";
    }
}

}  // namespace WineTesting
