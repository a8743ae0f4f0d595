// The real program as a process: its exit status and the exact bytes it
// writes, with and without a display, broken off, and with standard output
// that cannot be written.

// Before Xlib, whose macro None clashes with a name inside it.
#include <gtest/gtest.h>

#include "animation.h"
#include "process.h"
#include "virtual_display.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace TestSupport;
namespace fs = std::filesystem;

// The line the program writes when it cannot open a display, ending in CR LF: 28 characters plus
// those two make the 30 bytes the file test expects.
const std::string failure_line = "Sorry, graphics doesn't work\r\n";

// A fresh working directory for one run, removed afterwards.
class WorkingDirectory {
public:
    WorkingDirectory()
    {
        // mkdtemp replaces the six X's in place, so the template has to be a writable array and
        // not a string literal.
        char name[] = "/tmp/diamond-test-XXXXXX";
        path_ = mkdtemp(name);
    }
    // Everything a run leaves is removed with the directory: errinfo.$$$, a planted link (the link
    // itself and not its target) or a directory in its place.
    ~WorkingDirectory() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

std::string Contents(const fs::path& file)
{
    // Binary mode, so the CR bytes are compared exactly as the program wrote them.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a break writes to standard error: the exception line, a blank line, then the line saying
// whether errinfo.$$$ could be created.
std::string BreakReport(const std::string& last_line)
{
    return "#RTS: unhandled exception #21: USER BREAK\r\n\r\n" + last_line;
}

const std::string file_created = "File errinfo.$$$ created.\r\n";

TEST(WithoutADisplay, WritesExactlyTheFailureLineAndEndsWithStatusZero)
{
    // Named cases, because the one loop reports each failure with the name of its case.
    const struct {
        const char* name;
        std::vector<std::string> environment;
    } cases[] = {
        {"no DISPLAY at all", {}},
        {"a display with no server", {"DISPLAY=:4242"}},
        {"a display name that means nothing", {"DISPLAY=no-such-host-name:0"}},
    };
    for (const auto& c : cases) {
        ProcessOptions options;
        options.environment = c.environment;
        const ProcessResult result = RunToEnd({DIAMOND}, options);
        EXPECT_EQ(result.exit_status, 0) << c.name;
        EXPECT_EQ(result.out, failure_line) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
    }
}

TEST(WithoutADisplay, TheFailureLineGoesIntoAFileByteForByte)
{
    WorkingDirectory directory;
    ProcessOptions options;
    options.stdout_path = directory.Path() / "out.txt";
    const ProcessResult result = RunToEnd({DIAMOND}, options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(Contents(options.stdout_path), failure_line);
    EXPECT_EQ(Contents(options.stdout_path).size(), 30u);
}

TEST(WithoutADisplay, AFailedWriteEndsWithTheDeviceErrorReport)
{
    const struct {
        const char* name;
        const char* stdout_path;
        bool reader_gone;
        const char* error_code;
    } cases[] = {
        {"a full device", "/dev/full", false, "0000001CH"},   // ENOSPC
        {"a pipe with no reader", "", true, "00000020H"},    // EPIPE
    };
    for (const auto& c : cases) {
        WorkingDirectory directory;
        ProcessOptions options;
        // The run gets its own directory so that the errinfo.$$$ checked below can only come from
        // this run.
        options.working_directory = directory.Path();
        options.stdout_path = c.stdout_path;
        options.stdout_reader_gone = c.reader_gone;
        const ProcessResult result = RunToEnd({DIAMOND}, options);
        // A signal of 0 means the program exited. For the pipe with no reader, the run must end
        // through the report and not be killed by the signal that such a write raises.
        EXPECT_EQ(result.signal, 0) << c.name;
        EXPECT_EQ(result.exit_status, 9) << c.name;
        EXPECT_EQ(result.err, "#RTS: unhandled exception #4: IOException.hardDeviceError " +
                                  std::string(c.error_code) + "\r\n\r\n" + file_created)
            << c.name;
        EXPECT_TRUE(fs::is_regular_file(directory.Path() / "errinfo.$$$")) << c.name;
    }
}

class OnADisplay : public ::testing::Test {
protected:
    // One server is shared by every test in the suite, so each test must leave no window of its
    // own behind.
    static void SetUpTestSuite() { server = std::make_unique<VirtualDisplay>(); }
    static void TearDownTestSuite() { server.reset(); }

    static ProcessOptions Options(const fs::path& working_directory)
    {
        ProcessOptions options;
        options.environment = {"DISPLAY=" + server->Name()};
        options.working_directory = working_directory;
        return options;
    }

    // Starts the program and waits until its window is up and painting.
    static std::unique_ptr<Process> StartAnimation(const fs::path& working_directory)
    {
        auto program = std::make_unique<Process>(std::vector<std::string>{DIAMOND}, Options(working_directory));
        const Connection reader = Connect(*server);
        // EXPECT and not ASSERT, since gtest's ASSERT macros only work in functions that return
        // void.
        EXPECT_TRUE(FindWindow(reader.get(), "Graph").has_value());
        // The window's existence is awaited, but painting is only given a fixed 700 ms. A signal
        // sent before then may arrive before the animation has started.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        return program;
    }

    static std::unique_ptr<VirtualDisplay> server;
};

// Out-of-class definition of the static member the suite setup fills.
std::unique_ptr<VirtualDisplay> OnADisplay::server;

TEST_F(OnADisplay, AWholeRunEndsOnItsOwnWithStatusZeroAndWritesNothing)
{
    WorkingDirectory directory;
    const ProcessResult result = RunToEnd({DIAMOND}, Options(directory.Path()));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(directory.Path() / "errinfo.$$$"));
    const Connection reader = Connect(*server);
    // Checked after the process has ended: its window must no longer exist on the shared server.
    EXPECT_TRUE(FindWindows(reader.get(), "Graph").empty()) << "the window goes with the process";
    EXPECT_GE(result.elapsed.count(), AnimationTesting::least_run_time.count()) << "seconds: shorter than its pauses";
    std::printf("one whole run took %.2f s\n", result.elapsed.count());
}

TEST_F(OnADisplay, EitherBreakKeyEndsTheRunWithTheReport)
{
    for (const int signal_number : {SIGINT, SIGQUIT}) {
        // Both break signals go through the same checks, each in a fresh directory, and the trace
        // labels a failure with the signal's name.
        SCOPED_TRACE(strsignal(signal_number));
        WorkingDirectory directory;
        auto program = StartAnimation(directory.Path());
        program->Signal(signal_number);
        const ProcessResult result = program->Wait();
        EXPECT_EQ(result.exit_status, 9);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, BreakReport(file_created));
        const std::string errinfo = Contents(directory.Path() / "errinfo.$$$");
        EXPECT_NE(errinfo.find("USER BREAK"), std::string::npos) << errinfo;
        // The report records the pid of the process that was broken off, which ties the file to
        // this run.
        EXPECT_NE(errinfo.find("Process: " + std::to_string(program->Id())), std::string::npos) << errinfo;
        // Exactly one entry in the directory, so the program left no other file behind while
        // writing the report.
        EXPECT_EQ(std::distance(fs::directory_iterator(directory.Path()), fs::directory_iterator()), 1)
            << "nothing but errinfo.$$$ is left behind";
    }
}

TEST_F(OnADisplay, ABreakReplacesALinkPlantedUnderTheFileNameWithoutFollowingIt)
{
    WorkingDirectory directory;
    const fs::path target = directory.Path() / "precious";
    std::ofstream(target) << "keep me";
    // A link named like the report, pointing at a file whose content must survive the break.
    fs::create_symlink(target, directory.Path() / "errinfo.$$$");
    auto program = StartAnimation(directory.Path());
    program->Signal(SIGINT);
    const ProcessResult result = program->Wait();
    EXPECT_EQ(result.exit_status, 9);
    EXPECT_EQ(result.err, BreakReport(file_created));
    EXPECT_EQ(Contents(target), "keep me");
    // The name now holds a regular file of its own and not the link.
    EXPECT_FALSE(fs::is_symlink(directory.Path() / "errinfo.$$$"));
    EXPECT_NE(Contents(directory.Path() / "errinfo.$$$").find("USER BREAK"), std::string::npos);
}

TEST_F(OnADisplay, ABreakWhereTheFileCannotBeCreatedSaysSo)
{
    // A directory in the file's place cannot be replaced by a file, even by root.
    WorkingDirectory directory;
    fs::create_directory(directory.Path() / "errinfo.$$$");
    auto program = StartAnimation(directory.Path());
    program->Signal(SIGINT);
    const ProcessResult result = program->Wait();
    EXPECT_EQ(result.exit_status, 9);
    // When creation fails, the last line of the report says so in place of the created line, and
    // the exit status is still 9.
    EXPECT_EQ(result.err, BreakReport("#RTS: Can't create file errinfo.$$$\r\n"));
    EXPECT_TRUE(fs::is_directory(directory.Path() / "errinfo.$$$"));
    EXPECT_EQ(std::distance(fs::directory_iterator(directory.Path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST(LosingTheDisplay, EndsTheProgramWithStatusNine)
{
    auto server = std::make_unique<VirtualDisplay>();
    WorkingDirectory directory;
    ProcessOptions options;
    options.environment = {"DISPLAY=" + server->Name()};
    options.working_directory = directory.Path();
    Process program({DIAMOND}, options);
    {
        const Connection reader = Connect(*server);
        ASSERT_TRUE(FindWindow(reader.get(), "Graph").has_value());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Destroying the server cuts the program's connection while it is 300 ms into its run.
    server.reset();  // the display goes away mid-run
    const ProcessResult result = program.Wait();
    EXPECT_EQ(result.exit_status, 9);
    EXPECT_EQ(result.out, "");
    // Losing the display writes a plain LF line to standard error with no #RTS report, yet it
    // still exits with 9.
    EXPECT_EQ(result.err, "Graph: the connection to the display was lost\n");
}

}  // namespace
