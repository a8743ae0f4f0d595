/*
 * Polls `condition` every `interval` until it holds or `bound` passes; because the check comes
 * before the deadline test, it runs at least once even with a zero bound.
 */
#include "await.h"

#include <thread>

namespace TestSupport {

bool Await(const std::function<bool()>& condition, std::chrono::milliseconds bound,
           std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
}

}  // namespace TestSupport
