/*
 * Keeps the two steps a graphics layer handed over in atomics, so the end of the process can call
 * them from any thread or a signal handler; an unset step is skipped.
 */
#include "before_end.h"

#include <atomic>

namespace {

std::atomic<void (*)()> stop_painting{nullptr};
std::atomic<void (*)()> end_window_thread{nullptr};

// A lock that might block would make Call unusable in a signal handler.
static_assert(std::atomic<void (*)()>::is_always_lock_free);

void Call(const std::atomic<void (*)()>& step)
{
    if (const auto function = step.load(); function != nullptr)
        function();
}

}  // namespace

void BeforeEnd::HandOver(Steps steps)
{
    stop_painting = steps.stop_painting;
    end_window_thread = steps.end_window_thread;
}

void BeforeEnd::StopPainting()
{
    Call(stop_painting);
}

void BeforeEnd::EndWindowThread()
{
    Call(end_window_thread);
}
