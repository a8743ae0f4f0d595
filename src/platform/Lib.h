#pragma once
// The timing service.

#include <cstdint>

namespace Lib {

// Suspends the calling thread for `milliseconds`; 0 gives up the rest of its time slice.
void Delay(std::uint32_t milliseconds);

}  // namespace Lib
