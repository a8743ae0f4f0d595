// The one rule that turns what a display reports into a whole scale.

#include "core/display_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using DisplayScale::Choose;
using DisplayScale::Size;

constexpr Size program{800, 816};
constexpr Size no_frame{0, 0};

struct Case {
    double display_scale;
    Size frame;
    Size work_area;
    std::uint32_t expected;
};

TEST(DisplayScale, IsTheNearestWholeScaleThatFits)
{
    const Case cases[] = {
        {1.0, no_frame, {3840, 2160}, 1},     // 96 DPI on any screen
        {1.0, no_frame, {640, 480}, 1},       // never below 1, even where it does not fit
        {2.0, no_frame, {3840, 2160}, 2},     // 192 DPI on a 4K screen
        {2.0, no_frame, {1920, 1080}, 1},     // 1632 rows do not fit in 1080
        {3.0, no_frame, {3840, 2160}, 2},     // 288 DPI: 2448 rows do not fit in 2160
        {3.0, no_frame, {2400, 2448}, 3},     // exactly the size at 3
        {3.0, no_frame, {2400, 2447}, 2},     // one row short
        {1.5, no_frame, {3840, 2160}, 2},     // 144 DPI: halves round up
        {1.49, no_frame, {3840, 2160}, 1},
        {2.5, no_frame, {5120, 2880}, 3},
        {1.25, no_frame, {3840, 2160}, 1},    // 120 DPI
        {1.75, no_frame, {3840, 2160}, 2},    // 168 DPI
        {2.0, {16, 39}, {1616, 1671}, 2},     // the frame counts: exactly fits
        {2.0, {16, 39}, {1616, 1670}, 1},     // and one pixel less does not
        {20.0, no_frame, {100000, 100000}, 8},  // capped at the largest
        {0.5, no_frame, {3840, 2160}, 1},
        {0.0, no_frame, {3840, 2160}, 1},     // unknown
        {-2.0, no_frame, {3840, 2160}, 1},
        {std::numeric_limits<double>::quiet_NaN(), no_frame, {3840, 2160}, 1},
        {std::numeric_limits<double>::infinity(), no_frame, {100000, 100000}, 8},
        {2.0, no_frame, {0, 0}, 1},           // an empty work area
    };
    for (const Case& c : cases)
        EXPECT_EQ(Choose(c.display_scale, program, c.frame, c.work_area), c.expected)
            << "scale " << c.display_scale << ", frame " << c.frame.width << "x" << c.frame.height
            << ", work area " << c.work_area.width << "x" << c.work_area.height;
}

TEST(DisplayScale, NoSizeOverflowsOnHugeWorkAreasAndFrames)
{
    constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(Choose(8.0, program, {most, most}, {most, most}), 1U);
    EXPECT_EQ(Choose(8.0, {most, most}, no_frame, {most, most}), 1U);
}

}  // namespace
