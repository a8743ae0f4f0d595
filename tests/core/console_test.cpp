// The console's text rules and the report of a failed write, shared by every
// platform: run against stand-ins of the platform's two calls.

#include "services/IO.h"
#include "core/console.h"
#include "services/runtime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string written;

struct Aborted {
    std::uint32_t number;
    std::string text;
};

}  // namespace

void Console::WriteStandardOutput(std::string_view bytes)
{
    written += bytes;
}

void Runtime::Abort(std::uint32_t number, std::string_view text)
{
    // Throwing lets a test catch the abort and inspect its number and text instead of the run
    // ending.
    throw Aborted{number, std::string(text)};
}

namespace {

TEST(Console, AStringStopsAtItsFirstNulOrItsEnd)
{
    using namespace std::string_literals;
    const struct {
        std::string text, expected;
    } cases[] = {
        {"Graph"s, "Graph"s},
        {""s, ""s},
        {"Gr\0aph"s, "Gr"s},
        {"\0Graph"s, ""s},
        {"Graph\0"s, "Graph"s},
        {"a\0b\0c"s, "a"s},
        {"\r\n\x01\xff"s, "\r\n\x01\xff"s},
    };
    for (const auto& c : cases) {
        written.clear();
        // Each case is a std::string with its own length, so NULs inside reach WrStr; only the
        // part before the first one is written, and other bytes pass unchanged.
        IO::WrStr(c.text);
        EXPECT_EQ(written, c.expected) << "for " << testing::PrintToString(c.text);
    }
}

TEST(Console, ALineEndsWithCarriageReturnAndLineFeed)
{
    written.clear();
    IO::WrStr("one");
    IO::WrLn();
    IO::WrLn();
    EXPECT_EQ(written, "one\r\n\r\n");
}

TEST(Console, AFailedWriteIsReportedAsAnIOExceptionWithItsCode)
{
    try {
        Runtime::AbortOnWriteError(28);
        FAIL() << "AbortOnWriteError returned";
    } catch (const Aborted& aborted) {
        EXPECT_EQ(aborted.number, Runtime::io_exception);
        // The code 28 shows as eight hexadecimal digits followed by H.
        EXPECT_EQ(aborted.text, "IOException.hardDeviceError 0000001CH");
    }
}

}  // namespace
