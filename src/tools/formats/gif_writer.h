#pragma once
// An animated GIF written frame by frame to an open file: the 16 colours of
// the palette as its only colour table, and an endless loop.

#include "core/backbuffer.h"

#include <cstdint>
#include <memory>
#include <span>

struct GifFileType;

// One picture of the animation, drawn over the one before it.
struct GifFrame {
    Area area;                         // where it lies on the canvas
    std::span<std::uint8_t> pixels;    // palette indices of the area, row by row
    std::uint32_t milliseconds = 0;    // how long it is shown
    int transparent = -1;              // the index that leaves the pixel below it, or -1
};

class GifWriter {
public:
    // Writes the header for a width by depth picture. Throws std::system_error
    // when the file refuses the bytes, std::runtime_error on other failures.
    GifWriter(int descriptor, std::uint32_t width, std::uint32_t depth);
    GifWriter(const GifWriter&) = delete;  // the encoder keeps a pointer to this object
    GifWriter& operator=(const GifWriter&) = delete;

    void AddFrame(const GifFrame& frame);

    // Ends the file. Nothing may be added afterwards.
    void Finish();

private:
    struct Closer {
        void operator()(GifFileType* gif) const;
    };

    static int Output(GifFileType* gif, const unsigned char* bytes, int count);
    [[noreturn]] void Fail(int gif_error) const;

    int descriptor_;
    int write_error_ = 0;  // errno of the first write the file refused
    std::unique_ptr<GifFileType, Closer> gif_;
};
