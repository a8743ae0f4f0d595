#pragma once
// A drawing area held in memory alone, for the layers that have no window
// of their own: its pixels, and the back buffer over them once Init has
// succeeded.

#include "backbuffer.h"

#include <cstdint>
#include <optional>
#include <vector>

class MemoryDrawingArea {
public:
    // A width by depth area with every pixel `pixel`. False, and no area,
    // when a side is 0 or there is not the memory for it.
    bool Init(std::uint32_t width, std::uint32_t depth, std::uint32_t pixel);
    void Reset();

    // Colours what one rectangle call colours with `pixel`, and gives those
    // areas, for a layer that shows them. Nothing before Init has succeeded.
    Strokes Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2, bool fill,
                      std::uint32_t pixel);

    // Null until Init has succeeded.
    const BackBuffer* Picture() const { return buffer_ ? &*buffer_ : nullptr; }
    std::uint32_t* Pixels() { return pixels_.data(); }

private:
    std::vector<std::uint32_t> pixels_;
    std::optional<BackBuffer> buffer_;
};
