// The graphics service with no window: the back buffer alone, one palette
// index per pixel, so the picture can be handed to the GIF as it is.

#include "../Graph.h"
#include "../palette.h"
#include "offscreen.h"

#include <new>
#include <optional>
#include <vector>

namespace {

// A GIF stores its sizes in 16 bits.
constexpr std::uint32_t largest_side = 65535;

struct Service {
    std::vector<std::uint32_t> pixels;
    std::optional<BackBuffer> buffer;
};

Service service;

}  // namespace

bool Graph::Init(std::uint32_t, std::uint32_t, std::uint32_t width, std::uint32_t depth)
{
    // There is no window, so its position on the screen has no meaning here.
    service.buffer.reset();
    if (width == 0 || depth == 0 || width > largest_side || depth > largest_side)
        return false;
    try {
        service.pixels.assign(std::size_t{width} * depth, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    service.buffer.emplace(service.pixels, width, depth);
    return true;
}

void Graph::Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                      std::uint32_t colour, bool fill)
{
    if (!service.buffer)
        return;
    auto& buffer = *service.buffer;
    for (const Area& area : RectangleStrokes(x1, y1, x2, y2, fill, buffer.Width(), buffer.Depth()))
        buffer.Fill(area, Palette::Entry(colour));
}

const BackBuffer* Offscreen::Picture()
{
    return service.buffer ? &*service.buffer : nullptr;
}
