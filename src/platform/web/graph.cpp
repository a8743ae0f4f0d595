// The graphics window service in a page: the drawing area is a canvas of
// exactly width by depth pixels, and the back buffer is the image that the
// canvas shows. A block is filled in the back buffer at once; the page shows
// nothing until the program gives the browser a turn, so the area painted
// since the last turn goes onto the canvas in one call as the turn comes.

#include "../Graph.h"
#include "../backbuffer.h"
#include "../palette.h"
#include "web.h"

#include <algorithm>
#include <emscripten.h>
#include <optional>
#include <vector>

namespace {

// The module's memory is fixed (it never grows), so the canvas can read the
// back buffer where it lies; this bounds the drawing area to what fits.
constexpr std::size_t largest_area = std::size_t{2048} * 2048;

// A canvas pixel is the bytes R, G, B, A in memory: 0xAABBGGRR as a number.
constexpr std::uint32_t CanvasPixel(std::uint32_t colour)
{
    const std::uint32_t rgb = Palette::rgb[Palette::Entry(colour)];
    return 0xFF000000U | std::uint32_t{Palette::Blue(rgb)} << 16 | std::uint32_t{Palette::Green(rgb)} << 8 |
           Palette::Red(rgb);
}

// Sizes the canvas, shows it crisp (one square per pixel at any zoom) under
// its title, and wraps the back buffer as the image it is painted from.
// False when the page can give no 2D context.
EM_JS(bool, OpenCanvas, (std::uint32_t width, std::uint32_t depth, const std::uint32_t* pixels), {
    const canvas = document.getElementById("graph");
    canvas.width = width;
    canvas.height = depth;
    const context = canvas.getContext("2d", {alpha : false});
    if (!context)
        return false;
    canvas.style.width = width + "px";
    canvas.style.height = depth + "px";
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * depth * 4);
    Module.graph = {context : context, image : new ImageData(bytes, width, depth)};
    context.putImageData(Module.graph.image, 0, 0);
    document.getElementById("window").hidden = false;
    return true;
});

EM_JS(void, ShowArea, (std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height), {
    Module.graph.context.putImageData(Module.graph.image, 0, 0, left, top, width, height);
});

struct Service {
    std::vector<std::uint32_t> pixels;
    std::optional<BackBuffer> buffer;
    // What the back buffer holds that the canvas does not yet show.
    std::optional<Area> unshown;
};

Service service;

}  // namespace

bool Graph::Init(std::uint32_t, std::uint32_t, std::uint32_t width, std::uint32_t depth)
{
    // A page has no screen position to give the drawing area.
    service.buffer.reset();
    service.unshown.reset();
    if (width == 0 || depth == 0 || std::size_t{width} * depth > largest_area)
        return false;
    service.pixels.assign(std::size_t{width} * depth, CanvasPixel(0));
    if (!OpenCanvas(width, depth, service.pixels.data()))
        return false;
    service.buffer.emplace(service.pixels, width, depth);
    return true;
}

void Graph::Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                      std::uint32_t colour, bool fill)
{
    if (!service.buffer)
        return;
    auto& buffer = *service.buffer;
    for (const Area& area : RectangleStrokes(x1, y1, x2, y2, fill, buffer.Width(), buffer.Depth())) {
        buffer.Fill(area, CanvasPixel(colour));
        if (!service.unshown)
            service.unshown = area;
        else
            service.unshown = Area{std::min(service.unshown->left, area.left), std::min(service.unshown->top, area.top),
                                   std::max(service.unshown->right, area.right),
                                   std::max(service.unshown->bottom, area.bottom)};
    }
}

void Web::ShowPainted()
{
    if (!service.unshown)
        return;
    const Area& area = *service.unshown;
    ShowArea(area.left, area.top, area.Width(), area.Height());
    service.unshown.reset();
}
