// The timing service in a page. A pause hands the browser its turn; it then
// paints, handles keys and runs its timers. Every such turn costs at least
// the browser's shortest timer delay (about 4 ms), so a pause of 0 ms hands
// it a turn only when a frame's time has passed since the last one: the page
// never freezes and the animation keeps the pace of its 50 ms pauses.

#include "services/Lib.h"
#include "web.h"

#include <emscripten.h>

namespace {

constexpr double frame_ms = 16;

double last_turn_ms = 0;

}  // namespace

void Lib::Delay(std::uint32_t milliseconds)
{
    if (milliseconds == 0 && emscripten_get_now() - last_turn_ms < frame_ms)
        return;
    emscripten_sleep(milliseconds);
    last_turn_ms = emscripten_get_now();
    Web::EndIfBroken();
}
