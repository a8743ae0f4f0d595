/*
 * Writes an animated GIF through giflib's encoder, which hands every encoded byte to Output, and
 * Output writes it to the descriptor. The constructor opens the encoder with this object as its
 * user data and writes the screen description, with the palette as its only colour table, and the
 * looping block. Each AddFrame then adds one timed picture, and Finish closes the file. Output
 * keeps the errno of the first refused write, and Fail reports it in preference to the encoder's
 * own code.
 */
#include "gif_writer.h"

#include "core/palette.h"
#include "platform/posix/files.h"

#include <gif_lib.h>

#include <array>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

constexpr int colour_bits = 4;  // 16 colours

struct ColourMapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// Builds the colour table from the palette's packed RGB values. It is null when giflib cannot
// allocate it, which the constructor reports as lack of memory.
std::unique_ptr<ColorMapObject, ColourMapFree> PaletteMap()
{
    std::array<GifColorType, Palette::size> colours{};
    for (std::uint32_t index = 0; index < Palette::size; ++index) {
        const std::uint32_t rgb = Palette::rgb[index];
        colours[index] = {Palette::Red(rgb), Palette::Green(rgb), Palette::Blue(rgb)};
    }
    return std::unique_ptr<ColorMapObject, ColourMapFree>(
        GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
}

}  // namespace

void GifWriter::Closer::operator()(GifFileType* gif) const
{
    // Only reached when the file is abandoned: its error no longer matters.
    EGifCloseFile(gif, nullptr);
}

GifWriter::GifWriter(int descriptor, std::uint32_t width, std::uint32_t depth)
    : descriptor_(descriptor)
{
    int error = 0;
    // The encoder keeps this pointer as UserData and Output casts it back, so the object must not
    // move while the encoder lives.
    gif_.reset(EGifOpen(this, Output, &error));
    if (!gif_)
        Fail(error);
    // True selects GIF89, which the graphics control and application extensions need.
    EGifSetGifVersion(gif_.get(), true);

    const auto map = PaletteMap();
    if (!map)
        Fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    if (EGifPutScreenDesc(gif_.get(), static_cast<int>(width), static_cast<int>(depth), colour_bits,
                          0, map.get()) == GIF_ERROR)
        Fail(gif_->Error);

    // The application block that makes viewers loop: sub-block 1, loop count 0 = forever.
    static constexpr char application[] = "NETSCAPE2.0";
    static constexpr unsigned char endless_loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_.get(), APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_.get(), int{sizeof application - 1}, application) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_.get(), int{sizeof endless_loop}, endless_loop) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_.get()) == GIF_ERROR)
        Fail(gif_->Error);
}

void GifWriter::AddFrame(const GifFrame& frame)
{
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;  // the next frame is drawn over this one
    control.UserInputFlag = false;
    // Rounds to the nearest hundredth: 25 ms gives (25 + 5) / 10 = 3, and 14 ms gives 1.
    control.DelayTime = static_cast<int>((frame.milliseconds + 5) / 10);  // in hundredths of a second
    control.TransparentColor = frame.transparent;
    GifByteType extension[4];
    const auto length = EGifGCBToExtension(&control, extension);
    const Area& area = frame.area;
    if (EGifPutExtension(gif_.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
            GIF_ERROR ||
        EGifPutImageDesc(gif_.get(), static_cast<int>(area.left), static_cast<int>(area.top),
                         static_cast<int>(area.Width()), static_cast<int>(area.Height()), false,
                         nullptr) == GIF_ERROR)
        Fail(gif_->Error);

    for (std::uint32_t row = 0; row < area.Height(); ++row) {
        // The frame's pixels are the area's rows back to back, so row r starts at r times the
        // width. They must hold at least width times height indices.
        const auto line = frame.pixels.subspan(std::size_t{row} * area.Width(), area.Width());
        if (EGifPutLine(gif_.get(), line.data(), static_cast<int>(line.size())) == GIF_ERROR)
            Fail(gif_->Error);
    }
}

void GifWriter::Finish()
{
    int error = 0;
    // Released before closing so that the unique_ptr never closes the handle a second time. A
    // write refused earlier fails the file even when closing succeeds.
    const bool closed = EGifCloseFile(gif_.release(), &error) == GIF_OK;
    if (!closed || write_error_ != 0)
        Fail(error);
}

int GifWriter::Output(GifFileType* gif, const unsigned char* bytes, int count)
{
    auto& writer = *static_cast<GifWriter*>(gif->UserData);
    // After the first refusal no more bytes reach the descriptor, and every later call also
    // reports a failure.
    if (writer.write_error_ == 0)
        writer.write_error_ = Posix::WriteAll(writer.descriptor_, bytes, static_cast<std::size_t>(count));
    // Anything short of the count tells the encoder that the write failed.
    return writer.write_error_ == 0 ? count : 0;
}

void GifWriter::Fail(int gif_error) const
{
    // A refused write says best what went wrong; the encoder only knows that one did.
    if (write_error_ != 0)
        throw std::system_error(write_error_, std::generic_category());
    const char* reason = GifErrorString(gif_error);
    // GifErrorString gives null for a code it does not know.
    throw std::runtime_error(std::string("GIF encoder: ") + (reason ? reason : "unknown error"));
}
