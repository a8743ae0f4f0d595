#pragma once
// What a graphics layer needs done before the process ends, handed to the
// platform's end of the process, which calls these and knows nothing else of
// the layer. Lock-free: usable from a signal handler and from any thread.

namespace BeforeEnd {

struct Steps {
    // Before a report: no further block reaches the screen.
    void (*stop_painting)() = nullptr;
    // Before every end: the window's thread leaves what it is doing and ends.
    void (*end_window_thread)() = nullptr;
};

// Called by the graphics layer before its window's thread starts.
void HandOver(Steps steps);

// Each calls the step handed over, if any.
void StopPainting();
void EndWindowThread();

}  // namespace BeforeEnd
