/*
 * Owns the pixel vector and, once Init succeeds, a BackBuffer view over it. Rectangle computes the
 * strokes against that view's size and fills them.
 */
#include "drawing_area.h"

#include <new>

bool MemoryDrawingArea::Init(std::uint32_t width, std::uint32_t depth, std::uint32_t pixel)
{
    // The old view goes first, so a failed Init leaves no area rather than a view over replaced
    // pixels.
    Reset();
    if (width == 0 || depth == 0)
        return false;
    try {
        pixels_.assign(std::size_t{width} * depth, pixel);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The view is made only after assign, which may move the pixels to new memory.
    buffer_.emplace(pixels_, width, depth);
    return true;
}

void MemoryDrawingArea::Reset()
{
    buffer_.reset();
}

Strokes MemoryDrawingArea::Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                                     bool fill, std::uint32_t pixel)
{
    // Before a successful Init the strokes are empty, with count 0.
    if (!buffer_)
        return {};
    const Strokes strokes = RectangleStrokes(x1, y1, x2, y2, fill, buffer_->Width(), buffer_->Depth());
    for (const Area& area : strokes)
        buffer_->Fill(area, pixel);
    return strokes;
}
