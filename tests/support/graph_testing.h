#pragma once
// Makes one step of a window service's Init fail as if the system had
// refused it, so each notice and its consequence can be seen on a real
// display. The window services make each such step through a call of their
// own (system_calls.h in each layer); the test programs are linked with
// versions of those calls that refuse the step chosen here, the program
// itself with the real ones.

namespace GraphTesting {

enum class Step {
    none,
    window_type,  // "Win class was not registered": the process ends, status 9
    event,        // "Event not created": Init gives false
    lock,         // "Mutex not created": Init gives false
    thread,       // "Graph server not run": Init gives false
    window,       // "Couldn't create main window": the process ends, status 9
    machine_name, // X11: the window names neither its machine nor its process
};

void FailStep(Step step);

}  // namespace GraphTesting
