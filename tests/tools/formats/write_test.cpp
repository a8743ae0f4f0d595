// The loop that writes all of a buffer, as the PNG and GIF writers use it,
// against a write() that writes in pieces, is interrupted, writes nothing or
// refuses: this program's calls to write() go to the stand-in below
// (linked with --wrap=write), everything else is real.

#include "tools/formats/gif_writer.h"
#include "tools/formats/png_file.h"
#include "files.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

enum class Write { real, in_pieces, nothing, refused };

Write behaviour = Write::real;
int calls = 0;

}  // namespace

extern "C" ssize_t __real_write(int descriptor, const void* bytes, size_t size);

extern "C" ssize_t __wrap_write(int descriptor, const void* bytes, size_t size)
{
    ++calls;
    switch (behaviour) {
    case Write::real:
        return __real_write(descriptor, bytes, size);
    case Write::in_pieces:
        // Every other call is interrupted by a signal; the rest write 5 bytes at most.
        if (calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        return __real_write(descriptor, bytes, std::min<size_t>(size, 5));
    case Write::nothing:
        // A loop that tried again for ever is stopped here, and shows as EIO.
        if (calls > 1000) {
            errno = EIO;
            return -1;
        }
        return 0;
    case Write::refused:
        errno = EIO;
        return -1;
    }
    return -1;
}

namespace {

using TestSupport::ReadFile;

void WritePicturePng(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> rgba(std::size_t{7} * 5 * 4);
    for (std::size_t at = 0; at < rgba.size(); ++at)
        rgba[at] = static_cast<std::uint8_t>(at * 37);
    WritePng(path.string(), rgba, 7, 5);
}

void WritePictureGif(const std::filesystem::path& path)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    std::vector<std::uint8_t> pixels(6 * 4);
    for (std::size_t at = 0; at < pixels.size(); ++at)
        pixels[at] = static_cast<std::uint8_t>(at % 16);
    try {
        GifWriter writer(file, 6, 4);
        writer.AddFrame({{0, 0, 5, 3}, pixels, 50, -1});
        writer.Finish();
    } catch (...) {
        close(file);
        throw;
    }
    close(file);
}

struct Writer {
    std::string name;
    std::function<void(const std::filesystem::path&)> write;
};

const Writer writers[] = {{"PNG", WritePicturePng}, {"GIF", WritePictureGif}};

TEST(WriteAll, WritesEveryByteThroughShortAndInterruptedWrites)
{
    for (const auto& writer : writers) {
        TestSupport::TemporaryDirectory directory("diamond-write-test");
        behaviour = Write::real;
        writer.write(directory.Path() / "whole");
        behaviour = Write::in_pieces;
        calls = 0;
        writer.write(directory.Path() / "pieces");
        behaviour = Write::real;
        const std::string whole = ReadFile(directory.Path() / "whole");
        EXPECT_GT(whole.size(), 20U) << writer.name;
        EXPECT_EQ(ReadFile(directory.Path() / "pieces"), whole) << writer.name;
        EXPECT_GE(calls, static_cast<int>(2 * (whole.size() / 5))) << writer.name << ": not written in pieces";
    }
}

TEST(WriteAll, AWriteOfNothingOrAnErrorEndsTheFileWithThatError)
{
    const struct {
        Write behaviour;
        int error;
    } cases[] = {{Write::nothing, ENOSPC}, {Write::refused, EIO}};
    for (const auto& writer : writers)
        for (const auto& c : cases) {
            TestSupport::TemporaryDirectory directory("diamond-write-test");
            behaviour = c.behaviour;
            calls = 0;
            int error = 0;
            try {
                writer.write(directory.Path() / "picture");
            } catch (const std::system_error& failure) {
                error = failure.code().value();
            }
            behaviour = Write::real;
            EXPECT_EQ(error, c.error) << writer.name;
            // One refused write is the end of it: no second try, no spinning.
            EXPECT_EQ(calls, 1) << writer.name;
        }
}

TEST(WriteAll, APngThatCouldNotBeWrittenLeavesNoFile)
{
    TestSupport::TemporaryDirectory directory("diamond-write-test");
    behaviour = Write::nothing;
    EXPECT_THROW(WritePicturePng(directory.Path() / "picture.png"), std::system_error);
    behaviour = Write::real;
    EXPECT_TRUE(directory.Names().empty());
}

}  // namespace
