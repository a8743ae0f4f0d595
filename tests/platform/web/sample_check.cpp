// Says which moment of the animation each picture shows: the page's tests
// write what they read from the canvas or a screenshot as raw RGB files of
// 800 by 816 pixels, and this checks them with the same matcher as the Wine
// tests. A picture must show a moment exactly: the canvas is read between
// two of the page's tasks, never while a block is half painted.
//
// With --centres, each file holds only the middles of the 8 by 8 cells of
// the drawing area, 100 by 102 of them, row by row: what a screenshot of the
// drawing area shown smaller and smoothed can show exactly. Blocks lie 8
// pixels apart, so each cell's middle is the middle of the blocks painted
// there and shows the last of them, or black.
//
// usage: web_sample_check [--centres] FILE...   prints "FILE: moment N" or
// why not; exit status 0 when every file shows a moment, 1 otherwise, 2 on
// misuse.

#include "animation.h"
#include "expected_palette.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace AnimationTesting;

namespace {

std::vector<std::uint32_t> ReadRgb(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    std::vector<std::uint32_t> rgb(bytes.size() / 3);
    for (std::size_t at = 0; at < rgb.size(); ++at)
        rgb[at] = std::uint32_t{bytes[3 * at]} << 16 | std::uint32_t{bytes[3 * at + 1]} << 8 | bytes[3 * at + 2];
    if (!file || bytes.size() % 3 != 0)
        rgb.clear();
    return rgb;
}

constexpr std::uint32_t cell = 8, cells_across = drawing_width / cell, cells_down = drawing_depth / cell;

// The moment whose block middles `centres` shows, or the nearest one and
// in how many cells it differs.
std::string DescribeCentres(const std::vector<std::uint32_t>& centres, bool& shows_moment)
{
    shows_moment = false;
    if (centres.size() != std::size_t{cells_across} * cells_down)
        return "not the middles of 100 by 102 cells";
    std::vector<std::uint32_t> expected(centres.size(), TestSupport::palette_rgb[0]);
    std::size_t differing = 0;
    for (std::size_t at = 0; at < centres.size(); ++at)
        differing += centres[at] != expected[at];
    std::size_t nearest = 0, fewest = differing;
    const auto& blocks = CycleBlocks();
    for (std::size_t painted = 0; painted < blocks.size() && differing != 0; ++painted) {
        const Block& block = blocks[painted];
        const std::size_t at = std::size_t{block.y / cell} * cells_across + block.x / cell;
        differing -= centres[at] != expected[at];
        expected[at] = TestSupport::palette_rgb[block.colour];
        differing += centres[at] != expected[at];
        if (differing < fewest) {
            fewest = differing;
            nearest = painted + 1;
        }
    }
    shows_moment = fewest == 0;
    if (shows_moment)
        return "moment " + std::to_string(nearest);
    return "nearest moment " + std::to_string(nearest) + " differs in " + std::to_string(fewest) + " block middles";
}

}  // namespace

int main(int argc, char** argv)
{
    const bool centres = argc > 1 && std::strcmp(argv[1], "--centres") == 0;
    const int first = centres ? 2 : 1;
    if (argc <= first) {
        std::fputs("usage: web_sample_check [--centres] FILE...\n", stderr);
        return 2;
    }
    int status = 0;
    for (int at = first; at < argc; ++at) {
        const auto rgb = ReadRgb(argv[at]);
        if (centres) {
            bool shows_moment = false;
            std::printf("%s: %s\n", argv[at], DescribeCentres(rgb, shows_moment).c_str());
            status = shows_moment ? status : 1;
            continue;
        }
        const auto moment = MomentShown(rgb);
        if (moment && !moment->torn) {
            std::printf("%s: moment %zu\n", argv[at], moment->blocks);
        } else {
            if (moment)
                std::printf("%s: torn, near moment %zu\n", argv[at], moment->blocks);
            else
                std::printf("%s: %s\n", argv[at], DescribeMismatch(rgb).c_str());
            status = 1;
        }
    }
    return status;
}
