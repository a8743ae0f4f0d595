#pragma once
// Makes one step of a window service's Init fail as if the system had
// refused it, so each notice and its consequence can be seen on a real
// display. The window services make each such step through a call of their
// own (system_calls.h in each layer); the test programs are linked with
// versions of those calls that refuse the step chosen here, the program
// itself with the real ones.

#include "core/start_failures.h"

namespace GraphTesting {

void FailStep(StartFailures::Step step);

// X11 alone: the machine's name cannot be had, so the window names neither
// its machine nor its process.
void FailMachineName();

}  // namespace GraphTesting
