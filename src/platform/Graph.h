#pragma once
// The graphics window service: one fixed-size window with a 16-colour palette,
// kept in a back buffer and repainted from it by a thread of the service.

#include <cstdint>

namespace Graph {

// Opens a window whose outer corner is at (x, y) and whose drawing area is
// width by depth pixels, all in colour 0. True once painting can start.
bool Init(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t depth);

// Colours every pixel between the two corners, both included, in palette
// colour `colour`; the square is on screen when the call returns.
void Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
               std::uint32_t colour, bool fill);

}  // namespace Graph
