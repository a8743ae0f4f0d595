// diamond-icon: the program's icon, made by the build from the program
// itself. Runs the unchanged program on the off-screen layer, keeps the
// picture that stands when the first grow phase is over, the whole diamond,
// and writes it as PNG files of the sizes asked for, or as one Windows icon
// file holding them all.
//
// usage: diamond-icon FOLDER SIZE...       writes FOLDER/SIZE.png for each SIZE
//        diamond-icon --ico FILE SIZE...   writes FILE, an .ico of those sizes

#include "platform/posix/standard_descriptors.h"
#include "services/runtime.h"
#include "tools/formats/ico_file.h"
#include "icon_picture.h"
#include "platform/offscreen/offscreen.h"
#include "tools/formats/png_file.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t largest_side = 1024, largest_ico_side = 256;
constexpr const char* usage = "usage: diamond-icon FOLDER SIZE...\n       diamond-icon --ico FILE SIZE...\n";

struct Picture {
    std::vector<std::uint32_t> pixels;
    std::uint32_t width = 0, depth = 0;
};

std::optional<std::uint32_t> ParseSide(const std::string& text)
{
    std::uint32_t side = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), side);
    if (error != std::errc{} || end != text.data() + text.size() || side == 0 || side > largest_side)
        return std::nullopt;
    return side;
}

}  // namespace

int main(int argc, char** argv)
{
    Posix::CoverClosedStandardDescriptors();
    const bool ico = argc > 1 && std::string(argv[1]) == "--ico";
    const int first = ico ? 2 : 1;
    if (argc < first + 2) {
        std::fputs(usage, stderr);
        return Offscreen::exit_usage;
    }
    const std::string destination = argv[first];
    const std::uint32_t largest = ico ? largest_ico_side : largest_side;
    std::vector<std::uint32_t> sides;
    for (int at = first + 1; at < argc; ++at) {
        const auto side = ParseSide(argv[at]);
        if (!side || *side > largest) {
            std::fprintf(stderr, "diamond-icon: not a size from 1 to %u: '%s'\n", largest, argv[at]);
            return Offscreen::exit_usage;
        }
        sides.push_back(*side);
    }

    // The whole diamond is the picture with the most painted pixels: growing
    // adds to it, erasing takes away. Of equal ones the first is kept.
    Picture diamond;
    std::size_t most_painted = 0;
    Offscreen::OnPause([&](std::uint32_t) {
        const BackBuffer* picture = Offscreen::Picture();
        if (picture == nullptr)
            return;
        const auto pixels = picture->Pixels();
        const auto black = static_cast<std::size_t>(std::ranges::count(pixels, std::uint32_t{0}));
        const std::size_t painted = pixels.size() - black;
        if (painted <= most_painted)
            return;
        most_painted = painted;
        diamond = {{pixels.begin(), pixels.end()}, picture->Width(), picture->Depth()};
    });
    RunProgram();
    Offscreen::OnPause(nullptr);
    if (diamond.pixels.empty()) {
        std::fputs("diamond-icon: the program painted no diamond\n", stderr);
        return Offscreen::exit_failure;
    }

    const BackBuffer picture(diamond.pixels, diamond.width, diamond.depth);
    std::string path = destination;
    try {
        if (ico) {
            std::vector<IcoPicture> pictures;
            pictures.reserve(sides.size());
            for (const std::uint32_t side : sides)
                pictures.push_back({side, PngBytes(IconPixels(picture, side), side, side)});
            WriteIco(path, pictures);
        } else {
            for (const std::uint32_t side : sides) {
                path = destination + "/" + std::to_string(side) + ".png";
                WritePng(path, IconPixels(picture, side), side, side);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "diamond-icon: cannot write '%s': %s\n", path.c_str(), error.what());
        return Offscreen::exit_failure;
    }
    return Runtime::exit_normal;
}
