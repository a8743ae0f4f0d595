// The least a graphics service can do and still have each block on screen
// when Rectangle returns: one connection, one window, a fill and a round
// trip per call, on the caller's thread. No back buffer, no window thread, no
// lock, no repaint, no palette beyond what the display gives: it is not a
// usable service, only the yardstick the real one is measured against.

#include "services/Graph.h"
#include "core/palette.h"

#include <X11/Xlib.h>

#include <array>

namespace {

Display* display = nullptr;
Window window = None;
GC gc = nullptr;
std::array<unsigned long, Palette::size> pixels{};

}  // namespace

bool Graph::Init(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t depth)
{
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    // Only the displays the benchmarks run on: 8 bits a channel, as 0xRRGGBB.
    if (visual->c_class != TrueColor || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0x00FF00 || visual->blue_mask != 0x0000FF)
        return false;
    for (std::uint32_t index = 0; index < Palette::size; ++index)
        pixels[index] = Palette::rgb[index];
    window = XCreateSimpleWindow(display, RootWindow(display, screen), static_cast<int>(x),
                                 static_cast<int>(y), width, depth, 0, pixels[0], pixels[0]);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify);
    gc = XCreateGC(display, window, 0, nullptr);
    return true;
}

void Graph::Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                      std::uint32_t colour, bool)
{
    // The program always gives the top-left corner first.
    XSetForeground(display, gc, pixels[colour % Palette::size]);
    XFillRectangle(display, window, gc, static_cast<int>(x1), static_cast<int>(y1), x2 - x1 + 1,
                   y2 - y1 + 1);
    XSync(display, False);
}
