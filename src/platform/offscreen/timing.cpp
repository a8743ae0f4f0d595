// The timing service on a virtual clock: a pause takes no real time. Its
// length becomes how long the picture standing at its start is shown.

#include "services/Lib.h"
#include "offscreen.h"

#include <utility>

namespace {

Offscreen::PauseHandler on_pause;

}  // namespace

void Lib::Delay(std::uint32_t milliseconds)
{
    // A pause of 0 ms only lets other threads run, and there are none here.
    if (milliseconds != 0 && on_pause)
        on_pause(milliseconds);
}

void Offscreen::OnPause(PauseHandler handler)
{
    on_pause = std::move(handler);
}
