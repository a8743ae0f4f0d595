// The real program as a process: its exit status and the exact bytes it
// writes, with and without a display, broken off, and with standard output
// that cannot be written.

// Before Xlib, whose macro None clashes with a name inside it.
#include <gtest/gtest.h>

#include "animation.h"
#include "await.h"
#include "files.h"
#include "process.h"
#include "temporary_directory.h"
#include "virtual_display.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace TestSupport;
namespace fs = std::filesystem;

// 28 characters and CR LF, 30 bytes in all, as the size check below expects.
const std::string failure_line = "Sorry, graphics doesn't work\r\n";

// A fresh working directory for one run, removed afterwards.
class WorkingDirectory : public TemporaryDirectory {
public:
    WorkingDirectory() : TemporaryDirectory("diamond-process") {}
};

// The break's report line and an empty line, then the line saying whether errinfo.$$$ was created.
std::string BreakReport(const std::string& last_line)
{
    return "#RTS: unhandled exception #21: USER BREAK\r\n\r\n" + last_line;
}

const std::string file_created = "File errinfo.$$$ created.\r\n";

TEST(WithoutADisplay, WritesExactlyTheFailureLineIntoAPipeOrAFileAndEndsWithStatusZero)
{
    // A display name with no server behind it, for the second case.
    const UnservedDisplay unserved;
    const struct {
        const char* name;
        std::vector<std::string> environment;
        bool into_file;  // standard output a file rather than a pipe
    } cases[] = {
        {"no DISPLAY at all", {}, false},
        {"a display with no server", {"DISPLAY=" + unserved.Name()}, false},
        {"a display name that means nothing", {"DISPLAY=no-such-host-name:0"}, false},
        {"no DISPLAY at all, into a file", {}, true},
    };
    for (const auto& c : cases) {
        WorkingDirectory directory;
        ProcessOptions options;
        options.environment = c.environment;
        if (c.into_file)
            options.stdout_path = directory.Path() / "out.txt";
        // The program must end on its own with status zero even though no window could be opened.
        const ProcessResult result = RunToEnd({DIAMOND}, options);
        const std::string written = c.into_file ? ReadFile(options.stdout_path) : result.out;
        EXPECT_EQ(result.exit_status, 0) << c.name;
        EXPECT_EQ(written, failure_line) << c.name;
        EXPECT_EQ(written.size(), 30u) << c.name;
        // With standard output a file, nothing may reach the pipe that RunToEnd captures.
        EXPECT_EQ(result.out, c.into_file ? "" : failure_line) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
    }
}

TEST(WithoutADisplay, AFailedWriteEndsWithTheDeviceErrorReport)
{
    const struct {
        const char* name;
        const char* stdout_path;
        bool reader_gone;
        bool closed;
        const char* error_code;
    } cases[] = {
        {"a full device", "/dev/full", false, false, "0000001CH"},  // ENOSPC
        {"a pipe with no reader", "", true, false, "00000020H"},   // EPIPE
        {"closed (>&-)", "", false, true, "00000009H"},            // EBADF
    };
    for (const auto& c : cases) {
        WorkingDirectory directory;
        ProcessOptions options;
        options.working_directory = directory.Path();
        // The two pipe cases leave the path empty; the third then closes descriptor 1 outright.
        options.stdout_path = c.stdout_path;
        options.stdout_reader_gone = c.reader_gone;
        if (c.closed)
            options.closed = {STDOUT_FILENO};
        const ProcessResult result = RunToEnd({DIAMOND}, options);
        // The failing write must not end the process by a signal, SIGPIPE for the pipe with no
        // reader among them; it ends with status 9 instead.
        EXPECT_EQ(result.signal, 0) << c.name;
        EXPECT_EQ(result.exit_status, 9) << c.name;
        // The device error report with the write's error number in hex, an empty line, then the
        // notice that errinfo.$$$ was created in the working directory set above.
        EXPECT_EQ(result.err, "#RTS: unhandled exception #4: IOException.hardDeviceError " +
                                  std::string(c.error_code) + "\r\n\r\n" + file_created)
            << c.name;
        EXPECT_TRUE(fs::is_regular_file(directory.Path() / "errinfo.$$$")) << c.name;
    }
}

class OnADisplay : public ::testing::Test {
protected:
    // One virtual display serves every test of the suite: it is started before the first test and
    // stopped after the last.
    static void SetUpTestSuite() { server = std::make_unique<VirtualDisplay>(); }
    static void TearDownTestSuite() { server.reset(); }

    static ProcessOptions Options(const fs::path& working_directory)
    {
        ProcessOptions options;
        // Each run gets the shared server's display name and its own working directory, where
        // errinfo.$$$ would appear.
        options.environment = {"DISPLAY=" + server->Name()};
        options.working_directory = working_directory;
        return options;
    }

    static std::unique_ptr<VirtualDisplay> server;
};

std::unique_ptr<VirtualDisplay> OnADisplay::server;

// The window named Graph, once it shows a block.
std::optional<Window> AwaitPainting(Display* display)
{
    // Null where no window named Graph is found, it never shows, or its drawing area stays all
    // black, every pixel 0, until the wait gives up.
    const auto window = FindWindow(display, "Graph");
    if (!window || !AwaitShown(display, *window) || !Await([&] {
            const auto shown = ReadRgb(display, *window, 0, 0, AnimationTesting::drawing_width,
                                       AnimationTesting::drawing_depth);
            return std::any_of(shown.begin(), shown.end(), [](std::uint32_t pixel) { return pixel != 0; });
        }))
        return std::nullopt;
    return window;
}

TEST_F(OnADisplay, AWholeRunEndsOnItsOwnWithStatusZeroAndWritesNothing)
{
    WorkingDirectory directory;
    const ProcessResult result = RunToEnd({DIAMOND}, Options(directory.Path()));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    // A run that ends on its own leaves no report file behind.
    EXPECT_FALSE(fs::exists(directory.Path() / "errinfo.$$$"));
    const Connection reader = Connect(*server);
    // Looked for from a new connection after the process has ended.
    EXPECT_TRUE(FindWindows(reader.get(), "Graph").empty()) << "the window goes with the process";
    // The run must last at least as long as the animation's pauses add up to.
    EXPECT_GE(result.elapsed.count(), AnimationTesting::least_run_time.count()) << "seconds: shorter than its pauses";
    std::printf("one whole run took %.2f s\n", result.elapsed.count());
}

TEST_F(OnADisplay, ABreakEndsTheRunWithTheReportAndTheFileAndNoBlockAfterIt)
{
    // What stands under the file's name beforehand.
    enum class Planted { nothing, link, directory };
    const struct {
        const char* name;
        int signal_number;
        Planted planted;
    } cases[] = {
        {"Ctrl+C", SIGINT, Planted::nothing},
        {"Ctrl+Break", SIGQUIT, Planted::nothing},
        // Replaced without being followed.
        {"a link planted under the file's name", SIGINT, Planted::link},
        // A directory cannot be replaced by a file, even by root.
        {"a directory where the file would go", SIGINT, Planted::directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory directory;
        const fs::path errinfo = directory.Path() / "errinfo.$$$";
        const fs::path target = directory.Path() / "precious";
        // The link points at a file with content of its own, so the test can check afterwards that
        // the content is untouched.
        if (c.planted == Planted::link) {
            std::ofstream(target) << "keep me";
            fs::create_symlink(target, errinfo);
        }
        if (c.planted == Planted::directory)
            fs::create_directory(errinfo);
        auto options = Options(directory.Path());
        // The report waits at its first byte, with the window still up.
        options.stderr_full = true;
        Process program({DIAMOND}, options);
        const Connection reader = Connect(*server);
        // A block must be on the screen before the break, so the pictures compared below come from
        // mid-run.
        const auto window = AwaitPainting(reader.get());
        ASSERT_TRUE(window.has_value()) << "no block was painted";
        program.Signal(c.signal_number);
        // The report has begun but stays at its first byte while standard error is full, so the
        // window is still up for the two readings below.
        ASSERT_TRUE(Await([&] { return program.WritingToFullStandardError(); })) << "no report was begun";
        // The picture once the report has begun, and again after the time of
        // several rings: the same, a moment of the animation.
        const auto at_the_report = ReadRgb(reader.get(), *window, 0, 0, AnimationTesting::drawing_width,
                                           AnimationTesting::drawing_depth);
        std::this_thread::sleep_for(10 * AnimationTesting::ring_pause);
        const auto later = ReadRgb(reader.get(), *window, 0, 0, AnimationTesting::drawing_width,
                                   AnimationTesting::drawing_depth);
        // Any block painted between the two readings, ten ring pauses apart, would make them
        // differ.
        EXPECT_TRUE(at_the_report == later) << "a block was painted after the break";
        // The picture must match one moment of the animation exactly; otherwise the mismatch is
        // described.
        EXPECT_TRUE(AnimationTesting::MomentShown(at_the_report).has_value())
            << AnimationTesting::DescribeMismatch(at_the_report);
        const ProcessResult result = program.Wait();
        EXPECT_EQ(result.exit_status, 9);
        EXPECT_EQ(result.out, "");
        // A directory under the name cannot be replaced, so the report says the file could not be
        // created, and the directory stays.
        if (c.planted == Planted::directory) {
            EXPECT_EQ(result.err, BreakReport("#RTS: Can't create file errinfo.$$$\r\n"));
            EXPECT_TRUE(fs::is_directory(errinfo));
        } else {
            EXPECT_EQ(result.err, BreakReport(file_created));
            // symlink_status looks at the name itself, so a link left in place fails this even
            // when it points at a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(errinfo)));
            const std::string written = ReadFile(errinfo);
            EXPECT_NE(written.find("USER BREAK"), std::string::npos) << written;
            // The file names the process by the id the test knows for it.
            EXPECT_NE(written.find("Process: " + std::to_string(program.Id())), std::string::npos) << written;
        }
        if (c.planted == Planted::link) {
            // The link was replaced, not written through.
            EXPECT_EQ(ReadFile(target), "keep me");
        }
        // Only the entry under errinfo.$$$ remains, plus precious in the link case; a temporary
        // left behind would add one more entry.
        EXPECT_EQ(std::distance(fs::directory_iterator(directory.Path()), fs::directory_iterator()),
                  c.planted == Planted::link ? 2 : 1)
            << "no temporary file is left behind";
    }
}

// Started with 0, 1 or 2 closed (`2>&-`): no descriptor of the run, the
// display's connection above all, takes the closed one's number, so a break's
// report goes nowhere rather than into the connection.
TEST_F(OnADisplay, ABreakWithAStandardDescriptorClosedWritesItsReportIntoNothingElse)
{
    for (const int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
        WorkingDirectory directory;
        auto options = Options(directory.Path());
        options.closed = {closed};
        Process program({DIAMOND}, options);
        const Connection reader = Connect(*server);
        ASSERT_TRUE(AwaitPainting(reader.get()).has_value()) << "no block was painted";
        // The entry under /proc for the closed number shows what the running process holds there.
        const fs::path descriptor = "/proc/" + std::to_string(program.Id()) + "/fd/" + std::to_string(closed);
        EXPECT_EQ(fs::read_symlink(descriptor).string(), "/dev/null") << "what took the closed descriptor's number";
        program.Signal(SIGINT);
        const ProcessResult result = program.Wait();
        EXPECT_EQ(result.exit_status, 9);
        EXPECT_EQ(result.out, "");
        // With standard error closed, its number leads to /dev/null, so the captured standard
        // error stays empty; with 0 or 1 closed, the full report arrives.
        EXPECT_EQ(result.err, closed == STDERR_FILENO ? "" : BreakReport(file_created));
        // The file is written in each of the three cases, whichever descriptor was closed.
        EXPECT_NE(ReadFile(directory.Path() / "errinfo.$$$").find("USER BREAK"), std::string::npos);
    }
}

TEST(LosingTheDisplay, EndsTheProgramWithStatusNine)
{
    // A display of its own, not the suite's shared one, since this test stops it mid-run.
    auto server = std::make_unique<VirtualDisplay>();
    WorkingDirectory directory;
    ProcessOptions options;
    options.environment = {"DISPLAY=" + server->Name()};
    options.working_directory = directory.Path();
    Process program({DIAMOND}, options);
    {
        const Connection reader = Connect(*server);
        ASSERT_TRUE(AwaitPainting(reader.get()).has_value()) << "no block was painted";
    }
    server.reset();  // the display goes away mid-run
    const ProcessResult result = program.Wait();
    // Losing the display ends the program with status 9 and a single line on standard error, with
    // no report and nothing on standard output.
    EXPECT_EQ(result.exit_status, 9);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Graph: the connection to the display was lost\r\n");
}

}  // namespace
