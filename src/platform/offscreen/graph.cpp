// The graphics service with no window: the back buffer alone, one palette
// index per pixel, so the picture can be handed to the GIF as it is.

#include "services/Graph.h"
#include "core/drawing_area.h"
#include "core/palette.h"
#include "offscreen.h"

namespace {

// A GIF stores its sizes in 16 bits.
constexpr std::uint32_t largest_side = 65535;

MemoryDrawingArea drawing_area;

}  // namespace

bool Graph::Init(std::uint32_t, std::uint32_t, std::uint32_t width, std::uint32_t depth)
{
    // There is no window, so its position on the screen has no meaning here.
    drawing_area.Reset();
    if (width > largest_side || depth > largest_side)
        return false;
    return drawing_area.Init(width, depth, 0);
}

void Graph::Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                      std::uint32_t colour, bool fill)
{
    drawing_area.Rectangle(x1, y1, x2, y2, fill, Palette::Entry(colour));
}

const BackBuffer* Offscreen::Picture()
{
    return drawing_area.Picture();
}
