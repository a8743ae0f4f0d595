/*
 * Reads a whole GIF into memory with giflib and reports its screen size, frames, per-frame control
 * blocks, global palette and looping. Replay holds a reference to a DecodedGif, which must outlive
 * it. Each Draw lays one frame's opaque pixels over what earlier calls left, so drawing frames in
 * order rebuilds what a viewer shows when no frame is disposed.
 */
#include "decoded_gif.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

DecodedGif::DecodedGif(const std::string& path)
{
    int error = 0;
    gif_.reset(DGifOpenFileName(path.c_str(), &error));
    if (!gif_)
        throw std::runtime_error("cannot open " + path + ": " + GifErrorString(error));
    // If decoding fails, gif_ already owns the handle, so it is closed as the throw unwinds the
    // constructor.
    if (DGifSlurp(gif_.get()) != GIF_OK)
        throw std::runtime_error("cannot decode " + path + ": " + GifErrorString(gif_->Error));
}

GraphicsControlBlock DecodedGif::Control(int frame) const
{
    GraphicsControlBlock control{};
    if (DGifSavedExtensionToGCB(gif_.get(), frame, &control) != GIF_OK)
        throw std::runtime_error("frame " + std::to_string(frame) + " has no control block");
    return control;
}

std::vector<std::uint32_t> DecodedGif::Palette() const
{
    std::vector<std::uint32_t> colours;
    if (const ColorMapObject* map = gif_->SColorMap) {
        for (int index = 0; index < map->ColorCount; ++index) {
            const GifColorType& colour = map->Colors[index];
            // Packs the channels as 0xRRGGBB: (255, 128, 0) gives 0xFF8000.
            colours.push_back(std::uint32_t{colour.Red} << 16 | std::uint32_t{colour.Green} << 8 |
                              colour.Blue);
        }
    }
    return colours;
}

bool DecodedGif::LoopsForever() const
{
    // Extensions before the first image are kept with it.
    if (gif_->ImageCount == 0)
        return false;
    const SavedImage& first = gif_->SavedImages[0];
    // giflib keeps the application name and its data sub-block as two blocks, so each adjacent
    // pair is tested, and at + 1 < count keeps the pair in range.
    for (int at = 0; at + 1 < first.ExtensionBlockCount; ++at) {
        const ExtensionBlock& name = first.ExtensionBlocks[at];
        const ExtensionBlock& data = first.ExtensionBlocks[at + 1];
        const std::string_view name_bytes(reinterpret_cast<const char*>(name.Bytes),
                                          static_cast<std::size_t>(name.ByteCount));
        if (name.Function == APPLICATION_EXT_FUNC_CODE && name_bytes == "NETSCAPE2.0" &&
            data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount == 3)
            return data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0;
    }
    return false;
}

Replay::Replay(const DecodedGif& gif)
    : gif_(gif), canvas_(Index(0, gif.Depth()), undrawn)
{
}

std::size_t Replay::Index(int x, int y) const
{
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(gif_.Width()) + static_cast<std::size_t>(x);
}

void Replay::Draw(int frame)
{
    const SavedImage& image = gif_.Frame(frame);
    const GifImageDesc& area = image.ImageDesc;
    if (area.Interlace || area.Left < 0 || area.Top < 0 || area.Left + area.Width > gif_.Width() ||
        area.Top + area.Height > gif_.Depth())
        throw std::runtime_error("frame " + std::to_string(frame) + " is interlaced or off the screen");
    // When a frame has no transparent colour this is -1, which no 8-bit index equals, so every
    // pixel is drawn.
    const int transparent = gif_.Control(frame).TransparentColor;
    for (int y = 0; y < area.Height; ++y) {
        for (int x = 0; x < area.Width; ++x) {
            const std::uint8_t index = image.RasterBits[y * area.Width + x];
            if (index != transparent)
                canvas_[Index(area.Left + x, area.Top + y)] = index;
        }
    }
}
