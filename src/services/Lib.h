#pragma once
// The timing service.

#include <cstdint>

namespace Lib {

// Suspends the calling thread for `milliseconds`; 0 gives up the rest of its
// time slice. A page hands the browser its turn instead (at most once a frame
// for 0), and the off-screen tools count the time without taking it.
void Delay(std::uint32_t milliseconds);

}  // namespace Lib
