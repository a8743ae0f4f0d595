// The drawing area the windowless layers keep in memory.

#include "core/drawing_area.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(MemoryDrawingArea, HasNoPictureUntilInitSucceedsAndDrawsNothingWithout)
{
    MemoryDrawingArea area;
    EXPECT_EQ(area.Picture(), nullptr);
    // Rectangle reports no stroke while there is no picture, and Init refuses a zero width or
    // depth.
    EXPECT_EQ(area.Rectangle(0, 0, 5, 5, true, 7).count, 0U);
    EXPECT_FALSE(area.Init(0, 10, 1));
    EXPECT_FALSE(area.Init(10, 0, 1));
    EXPECT_EQ(area.Picture(), nullptr);
}

TEST(MemoryDrawingArea, StartsInOnePixelAndColoursWhatTheRectangleRulesGive)
{
    MemoryDrawingArea area;
    // Init takes width, depth and the pixel every point starts in.
    ASSERT_TRUE(area.Init(12, 10, 3));
    ASSERT_NE(area.Picture(), nullptr);
    const BackBuffer& picture = *area.Picture();
    EXPECT_EQ(picture.Width(), 12U);
    EXPECT_EQ(picture.Depth(), 10U);
    EXPECT_TRUE(std::ranges::all_of(picture.Pixels(), [](std::uint32_t pixel) { return pixel == 3; }));
    // Pixels is the picture's own memory, not a copy of it.
    EXPECT_EQ(area.Pixels(), picture.Pixels().data());

    // An outline reaching past the edge: the areas it gives are what it coloured.
    const Strokes strokes = area.Rectangle(8, 2, 20, 6, false, 9);
    const Strokes expected = RectangleStrokes(8, 2, 20, 6, false, 12, 10);
    ASSERT_EQ(strokes.count, expected.count);
    for (std::size_t at = 0; at < strokes.count; ++at)
        EXPECT_EQ(strokes.areas[at], expected.areas[at]);
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 12; ++x) {
            // The outline's right edge at column 20 lies outside the 12 columns, so only the top
            // row, bottom row and left column from 8 on take 9.
            const bool on_edge = x >= 8 && y >= 2 && y <= 6 && (y == 2 || y == 6 || x == 8);
            EXPECT_EQ(picture.At(x, y), on_edge ? 9U : 3U) << "at " << x << "," << y;
        }
}

TEST(MemoryDrawingArea, ResetLeavesNoPictureAndASecondInitStartsAfresh)
{
    MemoryDrawingArea area;
    ASSERT_TRUE(area.Init(4, 4, 1));
    area.Rectangle(0, 0, 3, 3, true, 5);
    // Reset drops the picture, after which Rectangle again colours nothing.
    area.Reset();
    EXPECT_EQ(area.Picture(), nullptr);
    EXPECT_EQ(area.Rectangle(0, 0, 3, 3, true, 5).count, 0U);
    // A second Init after Reset takes the new size and starting pixel, with nothing left from the
    // first.
    ASSERT_TRUE(area.Init(2, 3, 0));
    EXPECT_EQ(area.Picture()->Width(), 2U);
    EXPECT_TRUE(std::ranges::all_of(area.Picture()->Pixels(), [](std::uint32_t pixel) { return pixel == 0; }));
}

}  // namespace
