// Says which moment of the animation each picture shows: the page's tests
// write what they read from the canvas or a screenshot as raw RGB files of
// 800 by 816 pixels, and this checks them with the same matcher as the Wine
// tests. A picture must show a moment exactly: the canvas is read between
// two of the page's tasks, never while a block is half painted.
//
// usage: web_sample_check FILE...   prints "FILE: moment N" or why not;
// exit status 0 when every file shows a moment, 1 otherwise, 2 on misuse.

#include "animation.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: web_sample_check FILE...\n", stderr);
        return 2;
    }
    int status = 0;
    for (int at = 1; at < argc; ++at) {
        const auto rgb = ReadRgb(argv[at]);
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
