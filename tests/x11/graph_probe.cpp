// The program with one step of the graphics service's Init made to fail,
// named by the first argument: window_type, event, lock, thread, window or
// machine_name; any other runs it as it is.

#include "posix/break_handling.h"
#include "runtime.h"
#include "graph_testing.h"

#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    using GraphTesting::Step;
    const struct {
        const char* name;
        Step step;
    } steps[] = {{"window_type", Step::window_type}, {"event", Step::event}, {"lock", Step::lock},
                 {"thread", Step::thread}, {"window", Step::window}, {"machine_name", Step::machine_name}};
    for (const auto& entry : steps)
        if (argc > 1 && std::strcmp(argv[1], entry.name) == 0)
            GraphTesting::FailStep(entry.step);
    Posix::InstallBreakHandling();
    RunProgram();
    _exit(Runtime::exit_normal);
}
