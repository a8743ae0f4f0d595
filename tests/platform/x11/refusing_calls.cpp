// Init's calls as the system would make them, except the one chosen through
// GraphTesting, which is refused as the system refuses it.

#include "graph_testing.h"
#include "platform/x11/system_calls.h"

#include <functional>
#include <optional>
#include <system_error>

namespace {

using StartFailures::Step;

// Left empty, every call below behaves as the system's own. The probe's main sets it through
// FailStep before RunProgram, so it is in place before Init makes its first call.
std::optional<Step> failing_step;
bool machine_name_fails = false;

bool Refused(Step step)
{
    // An empty optional compares unequal to every step.
    return failing_step == step;
}

void ThrowIfFailing(Step step)
{
    // Throws the error code that std::thread reports when it cannot start a thread.
    if (Refused(step))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

}  // namespace

void GraphTesting::FailStep(Step step)
{
    failing_step = step;
}

void GraphTesting::FailMachineName()
{
    machine_name_fails = true;
}

namespace X11Graph::SystemCalls {

Status InternAtoms(Display* display, char** names, int count, Atom* atoms)
{
    // 0 is XInternAtoms' failure status.
    if (Refused(Step::window_type))
        return 0;
    return XInternAtoms(display, names, count, False, atoms);
}

void MakeEvent(std::optional<std::condition_variable>& event)
{
    ThrowIfFailing(Step::event);
    // Emplaced only after the check, so a refused step leaves the optional empty.
    event.emplace();
}

void MakeLock(std::optional<std::mutex>& lock)
{
    ThrowIfFailing(Step::lock);
    lock.emplace();
}

std::thread StartThread(void (*run)(Service&), Service& service)
{
    ThrowIfFailing(Step::thread);
    return std::thread(run, std::ref(service));
}

Display* OpenWindowConnection()
{
    // A null pointer is what XOpenDisplay gives when it cannot connect.
    if (Refused(Step::window))
        return nullptr;
    return XOpenDisplay(nullptr);
}

bool DescribeSystem(utsname& system)
{
    // Kept apart from failing_step, so it can fail on its own or together with a refused step.
    if (machine_name_fails)
        return false;
    return uname(&system) == 0;
}

}  // namespace X11Graph::SystemCalls
