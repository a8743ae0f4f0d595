// The rectangle rules of the back buffer: which pixels one call colours.

#include "core/backbuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint32_t width = 12;
constexpr std::uint32_t depth = 10;
// The largest 32-bit value, for corners far past the edge: clipping them must not wrap round.
constexpr std::uint32_t far = 0xFFFFFFFF;

// Two corners in any order, whether filled, and the strokes expected in the order RectangleStrokes
// gives them.
struct Case {
    std::string name;
    std::uint32_t x1, y1, x2, y2;
    bool fill;
    std::vector<Area> expected;
};

// Lists the strokes for a failure message, each as (left,top)-(right,bottom).
std::string Describe(const Strokes& strokes)
{
    std::string text;
    for (const Area& a : strokes)
        text += "(" + std::to_string(a.left) + "," + std::to_string(a.top) + ")-(" +
                std::to_string(a.right) + "," + std::to_string(a.bottom) + ") ";
    return text;
}

TEST(RectangleStrokes, CornersInAnyOrderClippedToTheDrawingArea)
{
    // The outline of 1,1 to 5,4 is its top and bottom rows whole and its side columns only between
    // them, rows 2 to 3, so no pixel is in two strokes; an outline 2 wide has no inside and is one
    // stroke; edges lying wholly outside are dropped.
    const Case cases[] = {
        {"top-left corner first", 2, 3, 5, 7, true, {{2, 3, 5, 7}}},
        {"bottom-right corner first", 5, 7, 2, 3, true, {{2, 3, 5, 7}}},
        {"top-right corner first", 5, 3, 2, 7, true, {{2, 3, 5, 7}}},
        {"bottom-left corner first", 2, 7, 5, 3, true, {{2, 3, 5, 7}}},
        {"a single point, filled", 4, 4, 4, 4, true, {{4, 4, 4, 4}}},
        {"a single point, not filled", 4, 4, 4, 4, false, {{4, 4, 4, 4}}},
        {"a horizontal line", 1, 2, 6, 2, true, {{1, 2, 6, 2}}},
        {"the whole area", 0, 0, width - 1, depth - 1, true, {{0, 0, width - 1, depth - 1}}},
        {"over the right edge", 9, 1, 20, 3, true, {{9, 1, width - 1, 3}}},
        {"over the bottom edge", 1, 8, 3, 30, true, {{1, 8, 3, depth - 1}}},
        {"over both edges to the last unsigned value", 10, 8, far, far, true, {{10, 8, width - 1, depth - 1}}},
        {"wholly right of the area", width, 0, width + 5, 3, true, {}},
        {"wholly below the area", 0, depth, 3, far, true, {}},
        {"a single point outside", width, depth, width, depth, false, {}},
        {"an outline", 1, 1, 5, 4, false, {{1, 1, 5, 1}, {1, 4, 5, 4}, {1, 2, 1, 3}, {5, 2, 5, 3}}},
        {"an outline too narrow to have an inside", 1, 1, 2, 6, false, {{1, 1, 2, 6}}},
        {"an outline whose right and bottom edges fall outside", 8, 6, 30, 30, false,
         {{8, 6, width - 1, 6}, {8, 7, 8, depth - 1}}},
    };
    for (const Case& c : cases) {
        const Strokes strokes = RectangleStrokes(c.x1, c.y1, c.x2, c.y2, c.fill, width, depth);
        // Compared as vectors, so both the strokes and their order must match.
        EXPECT_EQ(std::vector<Area>(strokes.begin(), strokes.end()), c.expected)
            << c.name << ": got " << Describe(strokes);
    }
}

class BackBufferTest : public ::testing::Test {
protected:
    // Paints as a platform does: every stroke of the call, in its pixel value.
    void Paint(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2, std::uint32_t pixel)
    {
        for (const Area& area : RectangleStrokes(x1, y1, x2, y2, true, width, depth))
            buffer.Fill(area, pixel);
    }

    std::uint32_t Count(std::uint32_t pixel) const
    {
        std::uint32_t count = 0;
        for (std::uint32_t value : buffer.Pixels())
            count += value == pixel;
        return count;
    }

    // Declared before buffer, since members are built in declaration order and buffer is made over
    // these pixels.
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(width * depth, 0);
    BackBuffer buffer{pixels, width, depth};
};

TEST_F(BackBufferTest, ABlockCallColoursNineByNinePixelsWithBothEdgesIncluded)
{
    // Columns 1 to 9 and rows 0 to 8 are nine each, both edges in, so 81 pixels.
    Paint(1, 0, 1 + 8, 0 + 8, 7);
    EXPECT_EQ(Count(7), 81u);
    EXPECT_EQ(buffer.At(1, 0), 7u);
    EXPECT_EQ(buffer.At(9, 8), 7u);
    EXPECT_EQ(buffer.At(0, 0), 0u);
    EXPECT_EQ(buffer.At(10, 8), 0u);
    EXPECT_EQ(buffer.At(9, 9), 0u);
}

TEST_F(BackBufferTest, TheLaterCallTakesTheSharedPixels)
{
    Paint(0, 0, 8, 8, 2);  // a block
    Paint(8, 0, 11, 8, 3);  // its neighbour, sharing column 8
    Paint(0, 8, 8, 9, 0);  // erased below, sharing row 8
    EXPECT_EQ(buffer.At(7, 7), 2u);
    EXPECT_EQ(buffer.At(8, 7), 3u);
    // Row 8 at column 8 was given to both later calls; the erase came last, so it holds 0.
    EXPECT_EQ(buffer.At(8, 8), 0u);
    EXPECT_EQ(buffer.At(9, 8), 3u);
    // The block's 81 pixels lose column 8 (9 pixels) to the neighbour and row 8 at columns 0 to 7
    // (8 more) to the erase: 81 - 9 - 8 = 64.
    EXPECT_EQ(Count(2), 8u * 8u);
}

TEST_F(BackBufferTest, ClearColoursEveryPixel)
{
    Paint(2, 2, 5, 5, 9);
    buffer.Clear(4);
    EXPECT_EQ(Count(4), width * depth);
}

}  // namespace
