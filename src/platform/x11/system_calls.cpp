// The real calls of Init's steps, as the program makes them.

#include "system_calls.h"

#include <functional>

namespace X11Graph::SystemCalls {

Status InternAtoms(Display* display, char** names, int count, Atom* atoms)
{
    return XInternAtoms(display, names, count, False, atoms);
}

void MakeEvent(std::optional<std::condition_variable>& event)
{
    event.emplace();
}

void MakeLock(std::optional<std::mutex>& lock)
{
    // A std::mutex cannot fail to exist; the step has its notice all the same.
    lock.emplace();
}

std::thread StartThread(void (*run)(Service&), Service& service)
{
    return std::thread(run, std::ref(service));
}

Display* OpenWindowConnection()
{
    return XOpenDisplay(nullptr);
}

bool DescribeSystem(utsname& system)
{
    return uname(&system) == 0;
}

}  // namespace X11Graph::SystemCalls
