#pragma once
// An animated GIF read back whole with giflib, and the pictures its frames
// build up when drawn one over the other, as a viewer draws them.

#include <gif_lib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DecodedGif {
public:
    explicit DecodedGif(const std::string& path);  // throws std::runtime_error

    int Width() const { return gif_->SWidth; }
    int Depth() const { return gif_->SHeight; }
    int FrameCount() const { return gif_->ImageCount; }
    const SavedImage& Frame(int frame) const { return gif_->SavedImages[frame]; }
    GraphicsControlBlock Control(int frame) const;

    // The global colour table as 0xRRGGBB; empty when there is none.
    std::vector<std::uint32_t> Palette() const;

    // The application block that makes viewers repeat the animation without end.
    bool LoopsForever() const;

private:
    struct Closer {
        void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
    };
    std::unique_ptr<GifFileType, Closer> gif_;
};

// A canvas of the screen's size on which the frames are drawn in turn. It
// starts with an index that no frame uses, so whatever the first frame fails
// to cover shows up.
class Replay {
public:
    static constexpr std::uint8_t undrawn = 0xFF;

    explicit Replay(const DecodedGif& gif);
    void Draw(int frame);
    const std::vector<std::uint8_t>& Canvas() const { return canvas_; }

private:
    std::size_t Index(int x, int y) const;

    const DecodedGif& gif_;
    std::vector<std::uint8_t> canvas_;
};
