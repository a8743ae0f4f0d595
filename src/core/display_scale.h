#pragma once
// How many device pixels a side each program pixel takes on a screen: one
// rule for every platform, which only says what its display reports.

#include <cstdint>

namespace DisplayScale {

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};

// The largest scale any platform applies: past it a window of 800 by 816
// program pixels fits no screen made today.
inline constexpr std::uint32_t largest = 8;

// The whole number nearest to the display's own scale (halves round up;
// 1.0 is 96 DPI), lowered until the window fits the work area: `inside`
// program pixels at S by S each, plus a `frame` of fixed size (borders and
// caption); never below 1, never above `largest`. A scale that is not a
// positive number (unknown) counts as 1.
std::uint32_t Choose(double display_scale, Size inside, Size frame, Size work_area);

}  // namespace DisplayScale
