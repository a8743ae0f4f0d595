#pragma once
// Turns the pictures standing at the pauses into GIF frames: the first one
// whole, every later one only the rectangle that changed since the one before.

#include "core/backbuffer.h"
#include "tools/formats/gif_writer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The smallest area holding every pixel in which the two pictures differ;
// none when they are equal. Both are width by depth.
std::optional<Area> ChangedArea(std::span<const std::uint32_t> before,
                                std::span<const std::uint32_t> after, std::uint32_t width,
                                std::uint32_t depth);

class FrameRecorder {
public:
    explicit FrameRecorder(int descriptor);

    // Adds the picture as a frame shown for `milliseconds`.
    void Record(const BackBuffer& picture, std::uint32_t milliseconds);

    // Ends the GIF; false when there was no frame to write.
    bool Finish();

private:
    int descriptor_;
    std::optional<GifWriter> writer_;  // started by the first frame, which gives the size
    std::vector<std::uint32_t> previous_;
    std::vector<std::uint8_t> pixels_;
};
