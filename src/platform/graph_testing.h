#pragma once
// Test-only control of a graphics window service: makes one step of Init
// fail as if the system had refused it, so each notice and its consequence
// can be seen on a real display. Every window layer implements it; the
// program itself never calls it.

namespace GraphTesting {

enum class Step {
    none,
    window_type,  // "Win class was not registered": the process ends, status 9
    event,        // "Event not created": Init gives false
    lock,         // "Mutex not created": Init gives false
    thread,       // "Graph server not run": Init gives false
    window,       // "Couldn't create main window": the process ends, status 9
};

void FailStep(Step step);

}  // namespace GraphTesting
