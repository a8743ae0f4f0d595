/*
 * Builds the areas that one rectangle call colours and writes them into a pixel buffer.
 * RectangleStrokes orders the corners and gives either one area or up to four edges, each clipped
 * by AddClipped. A caller then passes each area to BackBuffer::Fill. Fill indexes the span with no
 * bounds check of its own, so it relies on areas that have already been clipped to the buffer's
 * width and depth.
 */
#include "backbuffer.h"

#include <algorithm>
#include <cassert>

namespace {

// Adds the part of [left, right] x [top, bottom] that lies inside the drawing area.
void AddClipped(Strokes& strokes, std::uint32_t left, std::uint32_t top, std::uint32_t right,
                std::uint32_t bottom, std::uint32_t width, std::uint32_t depth)
{
    // An area whose start lies past the right or bottom edge is dropped, so count can end below
    // four; otherwise the far sides are clamped, e.g. width 800, left 795, right 810 gives right
    // 799, still not below left.
    if (left >= width || top >= depth)
        return;
    strokes.areas[strokes.count++] = {left, top, std::min(right, width - 1), std::min(bottom, depth - 1)};
}

}  // namespace

Strokes RectangleStrokes(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                         bool fill, std::uint32_t width, std::uint32_t depth)
{
    const std::uint32_t left = std::min(x1, x2);
    const std::uint32_t right = std::max(x1, x2);
    const std::uint32_t top = std::min(y1, y2);
    const std::uint32_t bottom = std::max(y1, y2);

    Strokes strokes;
    // An outline whose edges touch or overlap covers its whole area anyway.
    if (fill || right - left < 2 || bottom - top < 2) {
        AddClipped(strokes, left, top, right, bottom, width, depth);
        return strokes;
    }
    // For an outline from (10,10) to (20,20), the top and bottom edges take rows 10 and 20 across
    // x 10 to 20. The side edges take rows 11 to 19 only, so no corner is coloured twice.
    AddClipped(strokes, left, top, right, top, width, depth);                // top edge
    AddClipped(strokes, left, bottom, right, bottom, width, depth);          // bottom edge
    AddClipped(strokes, left, top + 1, left, bottom - 1, width, depth);      // left edge
    AddClipped(strokes, right, top + 1, right, bottom - 1, width, depth);    // right edge
    return strokes;
}

BackBuffer::BackBuffer(std::span<std::uint32_t> pixels, std::uint32_t width, std::uint32_t depth)
    : pixels_(pixels), width_(width), depth_(depth)
{
    assert(pixels.size() == std::size_t{width} * depth);
}

void BackBuffer::Fill(const Area& area, std::uint32_t pixel)
{
    for (std::uint32_t y = area.top; y <= area.bottom; ++y) {
        // Row y starts at y * width + left; Width() counts both ends, so left 10, right 20 fills
        // 11 pixels.
        const auto row = pixels_.subspan(std::size_t{y} * width_ + area.left, area.Width());
        std::fill(row.begin(), row.end(), pixel);
    }
}

void BackBuffer::Clear(std::uint32_t pixel)
{
    std::fill(pixels_.begin(), pixels_.end(), pixel);
}
