#pragma once
// The graphics window service: one fixed-size drawing area with a 16-colour
// palette. How it reaches the screen is the layer's own: a window repainted
// from a back buffer (X11, Win32), a canvas (the page), or no screen at all
// (the off-screen tools).

#include <cstdint>

namespace Graph {

// Opens a window whose outer corner is at (x, y) and whose drawing area is
// width by depth pixels, all in colour 0. True once painting can start.
bool Init(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t depth);

// Colours the rectangle between the two corners, both included, in palette
// colour `colour`: all of it when `fill`, else its edges. It is on screen
// when the call returns.
void Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
               std::uint32_t colour, bool fill);

}  // namespace Graph
