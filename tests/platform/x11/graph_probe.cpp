// The program with one step of the graphics service's Init made to fail,
// named by the first argument: window_type, event, lock, thread, window or
// machine_name; any other runs it as it is.

#include "platform/posix/break_handling.h"
#include "services/runtime.h"
#include "expected_notices.h"
#include "graph_testing.h"

#include <string_view>
#include <unistd.h>

int main(int argc, char** argv)
{
    const std::string_view asked = argc > 1 ? argv[1] : "";
    if (const auto step = ExpectedNotices::StepNamed(asked))
        GraphTesting::FailStep(*step);
    if (asked == "machine_name")
        GraphTesting::FailMachineName();
    Posix::InstallBreakHandling();
    RunProgram();
    _exit(Runtime::exit_normal);
}
