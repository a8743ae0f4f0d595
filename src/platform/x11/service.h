#pragma once
// What the two threads of the X11 graphics service share.
//
// Each thread has a display connection of its own: the window's thread blocks
// in XNextEvent on its connection, while the program's thread paints through
// the other, so neither waits on the other's Xlib lock and Xlib needs no
// thread support. The order of their requests in the server is kept by
// `paint_lock`: whoever holds it finishes with a round trip before letting
// go, so a repaint and a block can never overtake one another.

#include "core/backbuffer.h"
#include "core/palette.h"

#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace X11Graph {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

struct Service {
    // Fixed by Init before the window's thread starts.
    // depth: the drawing area's height in pixels, as the program calls it (not
    // the display's colour depth).
    std::uint32_t x = 0, y = 0, width = 0, depth = 0;
    // Device pixels a side of each program pixel: the window is width * scale
    // by depth * scale, the back buffer width by depth.
    std::uint32_t scale = 1;
    std::array<unsigned long, 16> pixel_of_colour{};  // palette index -> pixel value
    Atom wm_protocols = None, wm_delete_window = None, motif_wm_hints = None;
    Atom net_wm_name = None, utf8_string = None, net_wm_pid = None;

    // Made by Init before the window's thread starts.
    std::optional<std::condition_variable> window_created;
    std::optional<std::mutex> paint_lock;

    // The window's thread creates these, then announces them through `window`.
    Window window = None;                     // guarded by paint_lock until set
    std::vector<std::uint32_t> buffer_pixels;
    std::optional<BackBuffer> back_buffer;    // guarded by paint_lock

    // The window's thread's connection; X errors on it end the process,
    // except while the window is being created, when they make that step fail.
    std::atomic<Display*> window_connection{nullptr};
    std::atomic<Display*> window_being_created{nullptr};
    std::atomic<bool> window_creation_failed{false};

    // The program's thread paints through these once Init has given true.
    DisplayConnection painter;
    // The same connection for the error handler, which any thread's
    // connection can call, also while Init is opening this one.
    std::atomic<Display*> painter_connection{nullptr};
    GC painter_gc = nullptr;
    bool ready = false;
};

// A colour request for an exact 0xRRGGBB colour, for XAllocColor.
inline XColor ColourRequest(std::uint32_t rgb)
{
    // X colours have 16 bits a channel: 0xAB becomes 0xABAB.
    XColor colour{};
    colour.red = static_cast<unsigned short>(Palette::Red(rgb) * 257);
    colour.green = static_cast<unsigned short>(Palette::Green(rgb) * 257);
    colour.blue = static_cast<unsigned short>(Palette::Blue(rgb) * 257);
    return colour;
}

// The service lasts until the process ends, as its window's thread does.
Service& TheService();

// The window's thread: creates the window and its back buffer, then handles
// the window's events until the process ends.
void RunWindowThread(Service& service);

// Ends the process with exit status 9 after a failure of the display.
[[noreturn]] void DisplayFailed(const char* what);

}  // namespace X11Graph
