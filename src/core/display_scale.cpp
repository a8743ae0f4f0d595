/*
 * Rounds the display's scale to a whole number between 1 and largest, then lowers it one step at a
 * time until the scaled window plus its frame fits the work area.
 */
#include "display_scale.h"

#include <cmath>

namespace DisplayScale {

std::uint32_t Choose(double display_scale, Size inside, Size frame, Size work_area)
{
    // NaN and infinities fail the comparisons and count as 1 as well.
    std::uint32_t scale = 1;
    // For example, 2.4 rounds to floor(2.9) = 2, and 1.49 stays 1.
    if (display_scale >= 1.5 && display_scale < largest + 0.5)
        scale = static_cast<std::uint32_t>(std::floor(display_scale + 0.5));
    else if (display_scale >= largest + 0.5)
        scale = largest;
    const auto fits = [&](std::uint64_t s) {
        // Widening to 64 bits keeps inside times scale from overflowing 32 bits.
        return std::uint64_t{inside.width} * s + frame.width <= work_area.width &&
               std::uint64_t{inside.height} * s + frame.height <= work_area.height;
    };
    while (scale > 1 && !fits(scale))
        --scale;
    return scale;
}

}  // namespace DisplayScale
