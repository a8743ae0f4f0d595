#pragma once
// The drawing area held in memory, and the rules by which a rectangle call
// colours it. Every platform colours the areas these rules give. The X11,
// Windows and off-screen layers keep their back buffer here and paint the
// window with the same areas, so their screen is only ever a copy of this
// image; the page's drawing area is its canvas, with no copy in memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// A rectangle of pixels, both edges included: left <= right, top <= bottom.
struct Area {
    std::uint32_t left, top, right, bottom;

    std::uint32_t Width() const { return right - left + 1; }
    std::uint32_t Height() const { return bottom - top + 1; }
    friend bool operator==(const Area&, const Area&) = default;
};

// The areas one rectangle call colours inside a width by depth drawing area:
// one for a filled rectangle or a single point, up to four edges for an outline.
struct Strokes {
    std::array<Area, 4> areas;
    std::size_t count = 0;

    const Area* begin() const { return areas.data(); }
    const Area* end() const { return areas.data() + count; }
};

// Puts the corners in order by unsigned comparison and clips what they span to
// the drawing area; pixels outside it are simply left out.
Strokes RectangleStrokes(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                         bool fill, std::uint32_t width, std::uint32_t depth);

// A view over width * depth pixel values, row by row, owned by the platform
// (a vector, a DIB section); a pixel value is whatever the platform's window
// shows for a palette colour.
class BackBuffer {
public:
    BackBuffer(std::span<std::uint32_t> pixels, std::uint32_t width, std::uint32_t depth);

    void Fill(const Area& area, std::uint32_t pixel);
    void Clear(std::uint32_t pixel);

    std::uint32_t At(std::uint32_t x, std::uint32_t y) const { return pixels_[std::size_t{y} * width_ + x]; }
    std::uint32_t Width() const { return width_; }
    std::uint32_t Depth() const { return depth_; }
    std::span<const std::uint32_t> Pixels() const { return pixels_; }

private:
    std::span<std::uint32_t> pixels_;
    std::uint32_t width_;
    std::uint32_t depth_;
};
