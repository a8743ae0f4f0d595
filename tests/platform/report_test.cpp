// The text of the report that ends the process.

#include "report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The same line format as the core report: number in decimal, the text, CR LF, with ": " kept even
// for an empty text.
TEST(Report, ReportLines)
{
    const struct {
        std::uint32_t number;
        std::string text, expected;
    } cases[] = {
        {21, "USER BREAK", "#RTS: unhandled exception #21: USER BREAK\r\n"},
        {4, "IOException.hardDeviceError 0000001CH", "#RTS: unhandled exception #4: IOException.hardDeviceError 0000001CH\r\n"},
        {0, "", "#RTS: unhandled exception #0: \r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Report::ReportLine(c.number, c.text).View(), c.expected);
}

// Zero-padded to eight uppercase hex digits with a trailing H, from 0 up to the largest 32-bit
// code.
TEST(Report, HardDeviceErrorGivesTheCodeAsEightUppercaseHexDigits)
{
    const struct {
        std::uint32_t code;
        std::string expected;
    } cases[] = {
        {0, "IOException.hardDeviceError 00000000H"},
        {28, "IOException.hardDeviceError 0000001CH"},
        {0xABCDEF12, "IOException.hardDeviceError ABCDEF12H"},
        {0xFFFFFFFF, "IOException.hardDeviceError FFFFFFFFH"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Report::HardDeviceError(c.code).View(), c.expected);
}

TEST(Report, ErrinfoSaysWhatHappenedToWhichProcessAndWhen)
{
    // Given the id and the time, the content is exactly the three CR LF lines below.
    const std::string content(Report::ErrinfoContent(21, "USER BREAK", 4242, 1800000000).View());
    EXPECT_EQ(content,
              "Unhandled exception #21: USER BREAK\r\nProcess: 4242\r\n"
              "Time: 1800000000 seconds since 1970-01-01 00:00 UTC\r\n");
}

TEST(Report, TextIsCutShortRatherThanOverflowing)
{
    // Of the 2000 characters only 511 stay here, and "end" is dropped. CString must give the same
    // 511 characters, stopping where View stops.
    Report::Text text;
    const std::string long_text(2000, 'x');
    text << long_text << "end";
    EXPECT_EQ(text.View(), std::string(511, 'x'));
    EXPECT_EQ(std::string(text.CString()), std::string(511, 'x'));
}

}  // namespace
