#pragma once
// For the tests alone (the library graph_x11_testing, which the program is
// not linked with): what the X11 graphics service holds for its window, so a
// test can tell whether the window shows it without knowing how it is kept.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace X11Graph::Testing {

struct Held {
    // The back buffer: width by depth pixel values, row by row, in the
    // display's own terms.
    std::span<const std::uint32_t> pixels;
    std::uint32_t width, depth;
    // The pixel value that shows each palette colour.
    const std::array<unsigned long, 16>& pixel_of_colour;
};

// Runs `look` while painting is held off: no block is painted and no part of
// the window repainted meanwhile. Only once Graph::Init has given true.
void WhilePaintingHeld(const std::function<void(const Held&)>& look);

}  // namespace X11Graph::Testing
