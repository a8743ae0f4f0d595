// diamond-icon as the build runs it: the PNG files it writes, read back with
// libpng and compared with the whole diamond drawn from its shape.

#include "animation.h"
#include "expected_palette.h"
#include "process.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The whole diamond as the grow phase leaves it, as the tests work the cycle
// out from the diamond's shape (tests/support/animation.h). Its painted
// pixels run from 8 to 784 on both axes.
constexpr int first = 8, side = 777;

std::vector<std::uint8_t> Diamond()
{
    const auto drawing_area = AnimationTesting::CyclePicture(AnimationTesting::BlocksAfterRings(49));
    std::vector<std::uint8_t> picture;
    picture.reserve(std::size_t{side} * side);
    for (int y = first; y < first + side; ++y) {
        const auto row = drawing_area.begin() + y * AnimationTesting::drawing_width;
        picture.insert(picture.end(), row + first, row + first + side);
    }
    return picture;
}

struct Icon {
    unsigned size = 0;
    std::vector<std::uint8_t> rgba;

    std::uint32_t Rgb(unsigned x, unsigned y) const
    {
        const std::uint8_t* pixel = &rgba[(std::size_t{y} * size + x) * 4];
        return std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
    }
    std::uint8_t Alpha(unsigned x, unsigned y) const { return rgba[(std::size_t{y} * size + x) * 4 + 3]; }
};

// Decoded with libpng; fails the test unless it is a PNG of that size.
Icon Read(const fs::path& path, unsigned size)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Icon icon{size, {}};
    EXPECT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << path << ": " << image.message;
    EXPECT_EQ(image.width, size);
    EXPECT_EQ(image.height, size);
    if (image.width != size || image.height != size) {
        png_image_free(&image);
        return icon;
    }
    image.format = PNG_FORMAT_RGBA;
    icon.rgba.resize(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr), 0) << image.message;
    return icon;
}

class TemporaryFolder : public TestSupport::TemporaryDirectory {
public:
    TemporaryFolder() : TestSupport::TemporaryDirectory("diamond-icon") {}
};

TestSupport::ProcessResult RunIcon(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{ICON_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return TestSupport::RunToEnd(command, {});
}

class IconOfSize : public ::testing::TestWithParam<unsigned> {};

TEST_P(IconOfSize, IsTheWholeDiamondInItsColoursOnTransparency)
{
    const unsigned size = GetParam();
    const TemporaryFolder folder;
    const auto result = RunIcon({folder.Path().string(), std::to_string(size)});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    const Icon icon = Read(folder.Path() / (std::to_string(size) + ".png"), size);
    ASSERT_EQ(icon.rgba.size(), std::size_t{size} * size * 4);

    // The picture is symmetric about both middle lines, and so is its icon.
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            ASSERT_EQ(icon.Rgb(x, y), icon.Rgb(size - 1 - x, y)) << x << "," << y;
            ASSERT_EQ(icon.Alpha(x, y), icon.Alpha(x, size - 1 - y)) << x << "," << y;
            ASSERT_EQ(icon.Rgb(x, y), icon.Rgb(x, size - 1 - y)) << x << "," << y;
        }

    // Opaque inside the diamond, transparent outside it; its stepped edge may
    // lie up to a block (9 picture pixels) from the straight line.
    const double scale = static_cast<double>(size) / side;
    const double margin = 1 + 9 * scale;
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            const double distance = std::abs(x + 0.5 - size / 2.0) + std::abs(y + 0.5 - size / 2.0);
            if (distance < size / 2.0 - margin) {
                ASSERT_EQ(icon.Alpha(x, y), 255) << x << "," << y;
            }
            if (distance > size / 2.0 + margin) {
                ASSERT_EQ(icon.Alpha(x, y), 0) << x << "," << y;
            }
        }

    // Every icon pixel that covers one colour only of the picture shows it.
    const auto diamond = Diamond();
    unsigned one_colour = 0;
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            const auto from = [&](unsigned at) { return at * side / size; };
            const auto to = [&](unsigned at) { return ((at + 1) * side + size - 1) / size; };  // past the end
            const std::uint8_t colour = diamond[std::size_t{from(y)} * side + from(x)];
            bool uniform = true;
            for (unsigned py = from(y); py < to(y) && uniform; ++py)
                for (unsigned px = from(x); px < to(x) && uniform; ++px)
                    uniform = diamond[std::size_t{py} * side + px] == colour;
            if (!uniform)
                continue;
            ++one_colour;
            EXPECT_EQ(icon.Alpha(x, y), colour == 0 ? 0 : 255) << x << "," << y;
            if (colour != 0) {
                EXPECT_EQ(icon.Rgb(x, y), TestSupport::palette_rgb[colour]) << x << "," << y;
            }
        }
    EXPECT_GT(one_colour, size * size / 4) << "too few pixels of one colour to judge by";
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconOfSize, ::testing::Values(16u, 32u, 48u, 64u, 128u, 256u, 777u));

TEST(Icon, TheLargestShowsTheCentreBlockInItsColour)
{
    // At 256 pixels the middle ones cover the centre block (9 picture pixels
    // across) alone.
    const TemporaryFolder folder;
    ASSERT_EQ(RunIcon({folder.Path().string(), "256"}).exit_status, 0);
    const Icon icon = Read(folder.Path() / "256.png", 256);
    ASSERT_FALSE(icon.rgba.empty());
    constexpr std::uint32_t magenta = 0x800080;  // ring 49
    for (const unsigned at : {127u, 128u}) {
        EXPECT_EQ(icon.Rgb(at, at), magenta);
        EXPECT_EQ(icon.Alpha(at, at), 255);
    }
    EXPECT_EQ(icon.Alpha(0, 0), 0);
    EXPECT_EQ(icon.Alpha(255, 255), 0);
}

// The little-endian number of `size` bytes at `at`.
std::uint32_t Number(const std::vector<std::uint8_t>& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int byte = size - 1; byte >= 0; --byte)
        value = value << 8 | bytes.at(at + static_cast<std::size_t>(byte));
    return value;
}

std::vector<std::uint8_t> Contents(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(Icon, AnIcoFileHoldsThePngFileOfEachSize)
{
    const TemporaryFolder folder;
    const std::vector<unsigned> sizes{16, 48, 256};
    std::vector<std::string> arguments{"--ico", (folder.Path() / "diamond.ico").string()};
    for (const unsigned size : sizes)
        arguments.push_back(std::to_string(size));
    const auto result = RunIcon(arguments);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    arguments[1] = folder.Path().string();
    arguments.erase(arguments.begin());
    ASSERT_EQ(RunIcon(arguments).exit_status, 0);

    // The header (reserved, 1 for an icon, the count), an entry each, then
    // the pictures; a side of 256 is written as 0.
    const auto ico = Contents(folder.Path() / "diamond.ico");
    ASSERT_GE(ico.size(), 6 + 16 * sizes.size());
    EXPECT_EQ(Number(ico, 0, 2), 0u);
    EXPECT_EQ(Number(ico, 2, 2), 1u);
    ASSERT_EQ(Number(ico, 4, 2), sizes.size());
    std::size_t end = 6 + 16 * sizes.size();
    for (std::size_t entry = 0; entry < sizes.size(); ++entry) {
        const std::size_t at = 6 + 16 * entry;
        const unsigned size = sizes[entry];
        SCOPED_TRACE(size);
        EXPECT_EQ(Number(ico, at, 1), size % 256);      // width
        EXPECT_EQ(Number(ico, at + 1, 1), size % 256);  // height
        EXPECT_EQ(Number(ico, at + 2, 2), 0u);          // no palette, reserved
        EXPECT_EQ(Number(ico, at + 4, 2), 1u);          // planes
        EXPECT_EQ(Number(ico, at + 6, 2), 32u);         // bits per pixel
        const std::uint32_t length = Number(ico, at + 8, 4), offset = Number(ico, at + 12, 4);
        EXPECT_EQ(offset, end) << "the pictures follow each other in order";
        ASSERT_LE(std::size_t{offset} + length, ico.size());
        const std::vector<std::uint8_t> picture(ico.begin() + offset, ico.begin() + offset + length);
        EXPECT_EQ(picture, Contents(folder.Path() / (std::to_string(size) + ".png")));
        end = std::size_t{offset} + length;
    }
    EXPECT_EQ(end, ico.size());
}

struct Refusal {
    const char* name;
    std::vector<std::string> arguments;  // after the folder, or after --ico and the file in it
    int exit_status;
    const char* err;
    bool ico = false;
};

constexpr const char* usage = "usage: diamond-icon FOLDER SIZE...\n       diamond-icon --ico FILE SIZE...\n";

// The command line, so that the case's name in CTest is the same in every
// build (printed as bytes, the fields' addresses would be part of it).
void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << (refusal.ico ? "diamond-icon --ico FOLDER/diamond.ico" : "diamond-icon FOLDER");
    for (const std::string& argument : refusal.arguments)
        *out << ' ' << argument;
}

class IconRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(IconRefuses, WithOneLineAndItsStatusAndWritesNothing)
{
    const TemporaryFolder folder;
    std::vector<std::string> arguments{folder.Path().string()};
    if (GetParam().ico)
        arguments = {"--ico", (folder.Path() / "diamond.ico").string()};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const auto result = RunIcon(arguments);
    EXPECT_EQ(result.exit_status, GetParam().exit_status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IconRefuses,
    ::testing::Values(Refusal{"no_size", {}, 2, usage},
                      Refusal{"ico_without_size", {}, 2, usage, true},
                      Refusal{"ico_too_large", {"16", "257"}, 2, "diamond-icon: not a size from 1 to 256: '257'\n", true},
                      Refusal{"zero", {"16", "0"}, 2, "diamond-icon: not a size from 1 to 1024: '0'\n"},
                      Refusal{"too_large", {"1025"}, 2, "diamond-icon: not a size from 1 to 1024: '1025'\n"},
                      Refusal{"not_a_number", {"16px"}, 2, "diamond-icon: not a size from 1 to 1024: '16px'\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Icon, AFolderItCannotWriteEndsItWithStatusOne)
{
    const auto result = RunIcon({"/nonexistent-folder", "16"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "diamond-icon: cannot write '/nonexistent-folder/16.png': No such file or directory\n");
}

}  // namespace
