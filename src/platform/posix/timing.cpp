// The timing service over POSIX.

#include "services/Lib.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

void Lib::Delay(std::uint32_t milliseconds)
{
    // A timed sleep of 0 still costs a trip through the kernel's timers;
    // a yield gives up the time slice and nothing more.
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1'000'000L};
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}
