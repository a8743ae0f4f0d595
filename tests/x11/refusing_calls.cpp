// Init's calls as the system would make them, except the one of the step
// chosen by GraphTesting::FailStep, which is refused as the system refuses it.

#include "graph_testing.h"
#include "x11/system_calls.h"

#include <functional>
#include <system_error>

namespace {

// The step to refuse; it stays none until FailStep sets it, and while it is none every call below
// goes to the system.
GraphTesting::Step failing_step = GraphTesting::Step::none;

// Throws the resource_unavailable_try_again system_error only for the chosen step, standing in for
// the exception the real call would raise.
void ThrowIfFailing(GraphTesting::Step step)
{
    if (failing_step == step)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

}  // namespace

void GraphTesting::FailStep(Step step)
{
    failing_step = step;
}

namespace X11Graph::SystemCalls {

Status InternAtoms(Display* display, char** names, int count, Atom* atoms)
{
    // A zero status is how XInternAtoms reports failure.
    if (failing_step == GraphTesting::Step::window_type)
        return 0;
    return XInternAtoms(display, names, count, False, atoms);
}

void MakeEvent(std::optional<std::condition_variable>& event)
{
    ThrowIfFailing(GraphTesting::Step::event);
    event.emplace();
}

void MakeLock(std::optional<std::mutex>& lock)
{
    ThrowIfFailing(GraphTesting::Step::lock);
    lock.emplace();
}

std::thread StartThread(void (*run)(Service&), Service& service)
{
    ThrowIfFailing(GraphTesting::Step::thread);
    // std::ref makes the thread take the service by reference; std::thread would otherwise copy
    // it.
    return std::thread(run, std::ref(service));
}

Display* OpenWindowConnection()
{
    // Null is what XOpenDisplay returns when no connection opens.
    if (failing_step == GraphTesting::Step::window)
        return nullptr;
    return XOpenDisplay(nullptr);
}

bool DescribeSystem(utsname& system)
{
    if (failing_step == GraphTesting::Step::machine_name)
        return false;
    return uname(&system) == 0;
}

}  // namespace X11Graph::SystemCalls
