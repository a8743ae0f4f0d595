// The graphics window service in a page: the drawing area is the canvas
// itself, width by depth pixels (each a square of the canvas's own as large
// as the screen shows it), held by the program's thread (worker.js). A block
// is filled with the canvas's own rectangle fill, which costs a few
// microseconds in every engine (BENCHMARKS.md); the browser shows it once
// the program's thread gives its event loop a turn, at its next frame.

#include "services/Graph.h"
#include "core/backbuffer.h"
#include "core/palette.h"

#include <emscripten.h>

namespace {

// Sizes the canvas, in colour 0 all over, and tells the page to show it
// under its title at that size. False when the browser gives no 2D context.
// A canvas handed to a worker gives its context once: a second request
// fails in some engines, so the first is kept for every run.
EM_JS(bool, OpenCanvas, (std::uint32_t width, std::uint32_t depth, std::uint32_t rgb), {
    const program = Module.program;
    if (program.context === undefined)
        program.context = program.canvas.getContext("2d", {alpha : false});
    const context = program.context;
    if (!context)
        return false;
    program.open(width, depth, rgb);
    program.tell({kind : "open", width : width, height : depth});
    return true;
});

// The canvas's own fill of a rectangle in a colour given as 0xRRGGBB.
EM_JS(void, FillArea, (std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height,
                       std::uint32_t rgb), { Module.program.fill(left, top, width, height, rgb); });

// The drawing area's size while it is open; a rectangle call before Init
// has succeeded colours nothing.
struct Size {
    std::uint32_t width = 0, depth = 0;
} open_size;

}  // namespace

bool Graph::Init(std::uint32_t, std::uint32_t, std::uint32_t width, std::uint32_t depth)
{
    // A page has no screen position to give the drawing area.
    open_size = {};
    if (width == 0 || depth == 0 || !OpenCanvas(width, depth, Palette::rgb[0]))
        return false;
    open_size = {width, depth};
    return true;
}

void Graph::Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                      std::uint32_t colour, bool fill)
{
    if (open_size.width == 0)
        return;
    const std::uint32_t rgb = Palette::rgb[Palette::Entry(colour)];
    for (const Area& area : RectangleStrokes(x1, y1, x2, y2, fill, open_size.width, open_size.depth))
        FillArea(area.left, area.top, area.Width(), area.Height(), rgb);
}
