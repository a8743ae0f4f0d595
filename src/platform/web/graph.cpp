// The graphics window service in a page: the drawing area is a canvas of
// exactly width by depth pixels, and the back buffer is the image that the
// canvas starts from. A block is filled in the back buffer and on the canvas
// with the canvas's own rectangle fill, which costs a few microseconds in
// every engine, where putting the block's pixels there costs up to a third
// of a millisecond (BENCHMARKS.md); the browser shows it at its next frame.

#include "../Graph.h"
#include "../drawing_area.h"
#include "../palette.h"

#include <emscripten.h>

namespace {

// The module's memory is fixed (it never grows), so the canvas can read the
// back buffer where it lies; this bounds the drawing area to what fits.
constexpr std::uint64_t largest_area = std::uint64_t{2048} * 2048;

// A canvas pixel is the bytes R, G, B, A in memory: 0xAABBGGRR as a number.
constexpr std::uint32_t CanvasPixel(std::uint32_t colour)
{
    const std::uint32_t rgb = Palette::rgb[Palette::Entry(colour)];
    return 0xFF000000U | std::uint32_t{Palette::Blue(rgb)} << 16 | std::uint32_t{Palette::Green(rgb)} << 8 |
           Palette::Red(rgb);
}

// Sizes the canvas, shows it under its title (the page sizes it on the
// screen), and paints it from the back buffer, wrapped as an image.
// False when the page can give no 2D context.
EM_JS(bool, OpenCanvas, (std::uint32_t width, std::uint32_t depth, const std::uint32_t* pixels), {
    const canvas = document.getElementById("graph");
    canvas.width = width;
    canvas.height = depth;
    const context = canvas.getContext("2d", {alpha : false});
    if (!context)
        return false;
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * depth * 4);
    Module.graph = {context : context, image : new ImageData(bytes, width, depth)};
    context.putImageData(Module.graph.image, 0, 0);
    document.getElementById("window").hidden = false;
    return true;
});

// The canvas's own fill of a rectangle in a colour given as 0xRRGGBB; the
// colour is set only when it changes, as it does once a ring.
EM_JS(void, FillArea, (std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height,
                       std::uint32_t rgb), {
    const graph = Module.graph;
    if (graph.rgb !== rgb) {
        graph.rgb = rgb;
        graph.context.fillStyle = "#" + rgb.toString(16).padStart(6, "0");
    }
    graph.context.fillRect(left, top, width, height);
});

MemoryDrawingArea drawing_area;

}  // namespace

bool Graph::Init(std::uint32_t, std::uint32_t, std::uint32_t width, std::uint32_t depth)
{
    // A page has no screen position to give the drawing area.
    drawing_area.Reset();
    if (std::uint64_t{width} * depth > largest_area || !drawing_area.Init(width, depth, CanvasPixel(0)))
        return false;
    if (OpenCanvas(width, depth, drawing_area.Pixels()))
        return true;
    drawing_area.Reset();
    return false;
}

void Graph::Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                      std::uint32_t colour, bool fill)
{
    const std::uint32_t rgb = Palette::rgb[Palette::Entry(colour)];
    for (const Area& area : drawing_area.Rectangle(x1, y1, x2, y2, fill, CanvasPixel(colour)))
        FillArea(area.left, area.top, area.Width(), area.Height(), rgb);
}
