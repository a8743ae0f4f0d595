#pragma once
// What the probe paints, shared by the probe and the tests: before it spoils
// the window and has it repainted, one square in each of the 16 colours.

#include <cstdint>

namespace RepaintPattern {

struct Square {
    std::uint32_t x1, y1, x2, y2, colour;
};

// Corners given in every order, so the repaint also shows the corner rules.
constexpr Square SquareOf(std::uint32_t colour)
{
    const std::uint32_t left = 8 + colour * 48, top = 40 + (colour % 4) * 60;
    if (colour % 2 == 0)
        return {left, top, left + 40, top + 40, colour};
    return {left + 40, top + 40, left, top, colour};
}

// The part of the window the probe spoils by painting it white behind the service's back.
inline constexpr int spoilt_left = 0, spoilt_top = 0, spoilt_right = 600, spoilt_bottom = 500;

// The file whose appearance in the working directory asks the probe to repaint.
inline constexpr const char* repaint_request = "repaint.request";

// The blocks the probe paints one by one to measure how soon each shows.
inline constexpr std::uint32_t measured_blocks = 100;
struct Corner {
    std::uint32_t x, y;
};
constexpr Corner MeasuredBlock(std::uint32_t block)
{
    return {8 + (block % 10) * 16, 400 + (block / 10) * 16};
}

// The last block of a burst of calls, painted once the burst is timed.
inline constexpr Corner burst_end = {600, 600};
inline constexpr std::uint32_t burst_end_colour = 14;

// The file whose appearance asks the probe to end, once the test has seen
// what it waited for; until then the probe makes no further call.
inline constexpr const char* end_request = "end.request";

}  // namespace RepaintPattern
