/*
 * PngBytes encodes width by height RGBA pixels as PNG in memory with libpng's simplified API,
 * asking first for the size and then writing into that much; WritePng encodes before it opens the
 * OutputFile, so a picture libpng refuses leaves the name untouched, then writes every byte and
 * commits.
 */
#include "png_file.h"

#include "platform/posix/files.h"
#include "output_file.h"

#include <png.h>

#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

// Frees what libpng holds for the image, on every way out.
struct ImageCleanup {
    png_image& image;
    ~ImageCleanup() { png_image_free(&image); }
};

}  // namespace

std::vector<std::uint8_t> PngBytes(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    const ImageCleanup cleanup{image};
    // With a row stride of 0 this is width times height times four bytes: a 16 by 16 picture needs
    // 1024.
    if (rgba.size() != PNG_IMAGE_SIZE(image))
        throw std::runtime_error("the picture's size does not match its pixels");

    // First asked for the size it needs, then written into that much memory.
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) == 0)
        throw std::runtime_error(image.message);
    std::vector<std::uint8_t> bytes(size);
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr) == 0)
        throw std::runtime_error(image.message);
    bytes.resize(size);
    return bytes;
}

void WritePng(const std::string& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
              std::uint32_t height)
{
    const std::vector<std::uint8_t> bytes = PngBytes(rgba, width, height);
    OutputFile file(path);
    // A failed write throws before Commit, so the unfinished file goes with `file`.
    if (const int error = Posix::WriteAll(file.Descriptor(), bytes.data(), bytes.size()); error != 0)
        throw std::system_error(error, std::generic_category());
    file.Commit();
}
