#pragma once
// Waiting for what a test needs to see: the condition itself, looked at again
// and again, never a fixed time. The bound is there for a hang only; a machine
// however busy meets the condition long before it.

#include <chrono>
#include <functional>

namespace TestSupport {

// Long enough that only a hang reaches it, with every core of the machine
// busy twice over, under valgrind or ThreadSanitizer.
inline constexpr std::chrono::seconds hang_bound{90};

// Whether `condition` came true before `bound` ran out, looking every
// `interval` (longer for a condition that holds up what it waits for).
bool Await(const std::function<bool()>& condition, std::chrono::milliseconds bound = hang_bound,
           std::chrono::milliseconds interval = std::chrono::milliseconds(10));

}  // namespace TestSupport
