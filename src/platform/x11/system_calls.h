#pragma once
// The calls by which Init makes each of its steps that has a notice of its
// own, and the one that tells the window which machine it is on. They are
// apart so that the tests can be linked with versions that fail a chosen
// step; the program is linked with these (system_calls.cpp).

#include <X11/Xlib.h>
#include <sys/utsname.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace X11Graph {

struct Service;

namespace SystemCalls {

// XInternAtoms, creating the atoms the display does not have yet: 0 when
// the display refuses.
Status InternAtoms(Display* display, char** names, int count, Atom* atoms);

// The event by which the window's thread announces its window; throws
// std::system_error when it cannot be made.
void MakeEvent(std::optional<std::condition_variable>& event);

// The paint lock; throws std::system_error when it cannot be made.
void MakeLock(std::optional<std::mutex>& lock);

// Runs `run` on a new thread; throws std::system_error when none can be started.
std::thread StartThread(void (*run)(Service&), Service& service);

// The window's thread's own connection to the display; null when refused.
Display* OpenWindowConnection();

// uname: this machine's name among others; false when it cannot be had.
bool DescribeSystem(utsname& system);

}  // namespace SystemCalls
}  // namespace X11Graph
