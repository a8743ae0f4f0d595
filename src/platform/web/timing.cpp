// The timing service in a page. A pause hands the browser its turn; it then
// paints, handles keys and runs its timers. Every such turn costs at least
// the browser's shortest timer delay (about 4 ms), so a pause of 0 ms hands
// it a turn only when a frame's time has passed since the last one: the page
// never freezes and the animation keeps the pace of its 50 ms pauses.
// A browser's timer comes back late, 0.4 to 0.8 ms on average and more in
// some engines than others (BENCHMARKS.md), so a longer pause sets it for
// 1 ms less and waits out what is left of its time on the clock: the pause
// lasts its time, not its time and the browser's lateness.

#include "../Lib.h"
#include "web.h"

#include <emscripten.h>

namespace {

constexpr double frame_ms = 16;
// Left to the clock from every pause the browser's timer can make shorter.
constexpr std::uint32_t timer_allowance_ms = 1;

double last_turn_ms = 0;

}  // namespace

void Lib::Delay(std::uint32_t milliseconds)
{
    const double start_ms = emscripten_get_now();
    if (milliseconds == 0 && start_ms - last_turn_ms < frame_ms)
        return;
    emscripten_sleep(milliseconds > timer_allowance_ms ? milliseconds - timer_allowance_ms : milliseconds);
    while (emscripten_get_now() - start_ms < milliseconds) {
        // The rest of the pause, at most the allowance; the browser has had its turn.
    }
    last_turn_ms = emscripten_get_now();
    Web::EndIfBroken();
}
