// The text of the report that ends the process.

#include "core/report.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Each line is "#RTS: unhandled exception #", the number in decimal, ": ", the text, then CR LF.
// An empty text still keeps the ": " before the line end, as the case for 0 shows.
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

// The code is padded with zeros to eight uppercase hex digits and followed by H. For example, 28
// is 1C, so it reads 0000001CH, and the largest 32-bit value reads FFFFFFFFH.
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

// The process id and the time in seconds are passed in rather than read, so the whole content is
// fixed and can be compared exactly.
TEST(Report, ErrinfoSaysWhatHappenedToWhichProcessAndWhen)
{
    const std::string content(Report::ErrinfoContent(21, "USER BREAK", 4242, 1800000000).View());
    EXPECT_EQ(content,
              "Unhandled exception #21: USER BREAK\r\nProcess: 4242\r\n"
              "Time: 1800000000 seconds since 1970-01-01 00:00 UTC\r\n");
}

// 2000 characters go in, yet only the first 512 stay, and "end", written once the text is full, is
// dropped rather than kept at its end.
TEST(Report, TextIsCutShortRatherThanOverflowing)
{
    Report::Text text;
    const std::string long_text(2000, 'x');
    text << long_text << "end";
    EXPECT_EQ(text.View(), std::string(512, 'x'));
}

// The report's system calls over a file system in memory; `failing` names
// the one call that fails.
class FakeSystem {
public:
    // Compared with "create", "write", "close" and "rename"; any other value, the empty default
    // among them, lets every call succeed.
    std::string failing;
    std::string error;                         // what standard error received
    std::map<std::string, std::string> files;  // name -> content
    // Every call but WriteError, ProcessId and UnixTime is logged here in order, with its names,
    // for the test of the order of steps.
    std::vector<std::string> calls;

    void WriteError(std::string_view bytes) { error += bytes; }
    std::uint64_t ProcessId() { return 4242; }
    std::uint64_t UnixTime() { return 1800000000; }
    bool CreateNew(const char* name)
    {
        calls.push_back(std::string("create ") + name);
        // Fails on an existing name as an exclusive create would, so a temporary left behind must
        // be removed before it can be created again.
        if (failing == "create" || files.contains(name))
            return false;
        open_ = name;
        // Makes the entry, empty, at once, so any failure after this point leaves a file in the
        // map unless it is removed.
        files[open_];
        return true;
    }
    bool WriteToFile(std::string_view bytes)
    {
        calls.push_back("write");
        if (failing == "write")
            return false;
        // Appends to the name last created; with nothing created yet, the bytes would go under the
        // empty name.
        files[open_] += bytes;
        return true;
    }
    bool CloseFile()
    {
        calls.push_back("close");
        // Closing changes no file; only its result can be made to fail.
        return failing != "close";
    }
    bool Rename(const char* from, const char* to)
    {
        calls.push_back(std::string("rename ") + from + " " + to);
        if (failing == "rename")
            return false;
        // Whatever the target held before is replaced, as a rename over an existing file does.
        files[to] = files[from];
        files.erase(from);
        return true;
    }
    void Remove(const char* name)
    {
        // Never fails, and is logged even when the name is absent.
        calls.push_back(std::string("remove ") + name);
        files.erase(name);
    }

private:
    std::string open_;
};

// The final name, then the id 4242 that ProcessId gives, then .tmp.
constexpr const char* temporary = "errinfo.$$$.4242.tmp";
// The report line, then an empty line, before the line that says what became of the file.
const std::string first_lines = "#RTS: unhandled exception #21: USER BREAK\r\n\r\n";
const std::string content = "Unhandled exception #21: USER BREAK\r\nProcess: 4242\r\n"
                            "Time: 1800000000 seconds since 1970-01-01 00:00 UTC\r\n";

TEST(Report, WritesTheFileBesideItsNameAndRenamesItOver)
{
    FakeSystem system;
    system.files["errinfo.$$$"] = "an earlier report";
    system.files[temporary] = "left by an earlier process with this id";
    Report::Write(21, "USER BREAK", system);
    EXPECT_EQ(system.error, first_lines + "File errinfo.$$$ created.\r\n");
    EXPECT_EQ(system.files, (std::map<std::string, std::string>{{"errinfo.$$$", content}}));
    // The stale temporary is removed before it is created, since CreateNew would fail on it; only
    // after the write and the close succeed is it renamed over the earlier report.
    EXPECT_EQ(system.calls, (std::vector<std::string>{std::string("remove ") + temporary,
                                                      std::string("create ") + temporary, "write", "close",
                                                      std::string("rename ") + temporary + " errinfo.$$$"}));
}

TEST(Report, AnyFailedStepLeavesNoFileAndSaysSo)
{
    for (const std::string failing : {"create", "write", "close", "rename"}) {
        FakeSystem system;
        system.failing = failing;
        Report::Write(21, "USER BREAK", system);
        EXPECT_EQ(system.error, first_lines + "#RTS: Can't create file errinfo.$$$\r\n") << failing;
        // A failure at write, close or rename comes after CreateNew has made the temporary, so
        // this holds only if that temporary is removed; no errinfo.$$$ existed beforehand, so none
        // may appear.
        EXPECT_TRUE(system.files.empty()) << failing << ": the file or its temporary is left";
    }
}

}  // namespace
