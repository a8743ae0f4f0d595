// The Windows build, run under Wine on a private X server and read back
// from it: the whole program, its failure boxes, its window, its break.

// Before Xlib, whose macros None and Bool would clash with its names.
#include <gtest/gtest.h>

#include "animation.h"
#include "await.h"
#include "expected_palette.h"
#include "files.h"
#include "repaint_pattern.h"
#include "expected_notices.h"
#include "wine_session.h"
#include "wine_start.h"

#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace AnimationTesting;
using namespace WineTesting;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The bound of every wait for Wine: 32-bit Wine under the emulator, on a busy
// machine, takes minutes for what natively takes a second; only a hang
// takes longer.
constexpr std::chrono::minutes wine_bound{5};
using TestSupport::Await;
using TestSupport::ReadFile;
// Measured: under the emulator a break often ends the emulated process with a
// fault (139, "uncaught target signal 11", sometimes before the report), with
// 1 after "Unhandled illegal instruction" in the middle of the report, or
// leaves it hanging; some runs end with 9. Ending the window's thread before
// the process changed nothing there (1 of 12 cases passed before, 0 of 5
// after). Natively the i686 break passes every time (220 of 220), and the
// failed write, which ends the process the same way but on the program's own
// thread with no signal, gives 9 under the emulator too: the fault lies in the
// emulated signal and the thread Wine starts for it.
const char* const break_under_emulator =
    "a break cannot end a 32-bit program reliably under the qemu-user emulator: around the report the "
    "emulated process faults, hangs or is killed (status 139, 137 or 1); the 64-bit build covers the break";
const std::string break_report =
    "#RTS: unhandled exception #21: USER BREAK\r\n\r\nFile errinfo.$$$ created.\r\n";

// A part of the window, in the display's pixels, as the X server shows it;
// empty while the window is not (or no longer) on the display.
std::vector<std::uint32_t> ReadArea(Window window, int x, int y, unsigned width, unsigned height)
{
    const int errors = ViewerErrors();
    try {
        auto rgb = TestSupport::ReadRgb(Viewer(), window, x, y, width, height);
        if (ViewerErrors() == errors)
            return rgb;
    } catch (const std::exception&) {
    }
    return {};
}

// What a program pixel shows when its device pixels differ: no colour of the
// palette's, so it matches no picture the program can show.
constexpr std::uint32_t mixed_pixel = 0xFF000000;

// The drawing area as the X server shows it, each program pixel `scale` by
// `scale` device pixels: one pixel of the picture for each, or `mixed_pixel`
// where they differ. Empty while the window is not (or no longer) on the
// display.
std::vector<std::uint32_t> Screenshot(Window window, int scale = display_scale)
{
    const auto side = static_cast<std::size_t>(scale);
    const auto device = ReadArea(window, 0, 0, static_cast<unsigned>(drawing_width * scale),
                                 static_cast<unsigned>(drawing_depth * scale));
    if (device.empty() || side == 1)
        return device;
    const std::size_t row = drawing_width * side;
    std::vector<std::uint32_t> picture(std::size_t{drawing_width} * drawing_depth);
    for (std::size_t y = 0; y < drawing_depth; ++y)
        for (std::size_t x = 0; x < drawing_width; ++x) {
            const std::size_t corner = y * side * row + x * side;
            std::uint32_t pixel = device[corner];
            for (std::size_t dy = 0; dy < side; ++dy)
                for (std::size_t dx = 0; dx < side; ++dx)
                    if (device[corner + dy * row + dx] != pixel)
                        pixel = mixed_pixel;
            picture[y * drawing_width + x] = pixel;
        }
    return picture;
}

// Where a picture of the drawing area first differs from the one expected.
std::string FirstDifference(const std::vector<std::uint32_t>& picture, const std::vector<std::uint32_t>& expected)
{
    if (picture.size() != expected.size())
        return "no picture of the whole drawing area";
    const auto at = static_cast<std::size_t>(std::mismatch(picture.begin(), picture.end(), expected.begin()).first -
                                             picture.begin());
    if (at == picture.size())
        return "none";
    std::ostringstream text;
    text << "first at (" << at % drawing_width << ", " << at / drawing_width << "): " << std::hex << picture[at]
         << " where " << expected[at] << " was expected";
    return text.str();
}

// "name=value" lines into a map.
std::map<std::string, std::string> Fields(const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const auto at = line.find('='); at != std::string::npos)
            fields[line.substr(0, at)] = line.substr(at + 1, line.find_last_not_of('\r') - at);
    return fields;
}

// Waits until no window of an earlier run is left on the display, so the
// next one found by name belongs to the next run.
void AwaitClearDisplay()
{
    ASSERT_TRUE(Await([] {
        return TestSupport::FindWindows(Viewer(), "Graph").empty() &&
               TestSupport::FindWindows(Viewer(), "Error").empty();
    }, wine_bound)) << "a window of an earlier run is still on the display";
}

// 32-bit Wine on a kernel that cannot run i386 code itself runs under the
// qemu-user emulator, registered for i386 programs with binfmt_misc
// (scripts/setup-wine32.sh).
bool UnderEmulator()
{
#ifdef WINE_32BIT
    std::error_code no_entries;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/sys/fs/binfmt_misc", no_entries)) {
        std::ifstream lines(entry.path());
        bool enabled = false;
        for (std::string line; std::getline(lines, line);) {
            enabled = enabled || line == "enabled";
            if (enabled && line.starts_with("interpreter ") && line.find("qemu-i386") != std::string::npos)
                return true;
        }
    }
#endif
    return false;
}

class UnderWine : public ::testing::Test {
protected:
    void SetUp() override { AwaitClearDisplay(); }
};

template <typename Param>
class UnderWineWith : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override { AwaitClearDisplay(); }
};

// The window named `name` of `program`, which shows one while it runs: a
// program that ended before is no longer waited for, and says how it ended.
Window AwaitWindow(const char* name, TestSupport::Process& program)
{
    std::vector<Window> named;
    TestSupport::Await([&] {
        named = TestSupport::FindWindows(Viewer(), name);
        return !named.empty() || !program.Running();
    }, wine_bound);
    if (!named.empty())
        return named.front();
    if (program.Running())
        throw std::runtime_error(std::string("no window named ") + name + " appeared");
    const auto result = program.Wait();
    throw std::runtime_error(std::string("the program ended before a window named ") + name +
                             " appeared, with status " + std::to_string(result.exit_status) +
                             "; standard error: " + result.err + WineStartFailure(result));
}

// Presses Return on a box until it goes: Wine can show the box on the X
// server a moment before it takes keys, and a key pressed then is lost.
void DismissBox(Window box, const char* caption)
{
    const auto gone = [caption] { return TestSupport::FindWindows(Viewer(), caption).empty(); };
    Await([&] {
        PressKey(box, XK_Return);
        return Await(gone, 200ms);
    }, wine_bound);
}

// Waits until the window shows a block of the animation.
bool AwaitABlock(Window window)
{
    return Await([window] {
        const auto rgb = Screenshot(window);
        const auto moment = MomentShown(rgb);
        return moment && moment->blocks > 0;
    }, wine_bound);
}

// Screenshots until the program ends; each must show a moment of the animation.
// Wine hands the window's pixels to the X server while the next block may be
// half painted into them, so a screenshot can catch a few blocks in the
// making; such torn screenshots are counted, and must still lie within a
// few blocks of one moment. On a busy machine one screenshot showed a block
// painted late in a ring while blocks painted before it were not yet shown,
// further on than a few; likely Wine's threads speak to the X server on
// connections of their own, which it serves in turn. A screenshot that shows no
// moment is therefore followed at once by another, and may also show what
// the display showed up to the moment that one shows.
struct Watched {
    int screenshots = 0;
    int torn = 0;
    std::size_t furthest_moment = 0;
};
Watched WatchToTheEnd(const TestSupport::Process& program, Window window)
{
    Watched watched;
    while (program.Running()) {
        const auto rgb = Screenshot(window);
        if (rgb.empty()) {  // not on the display yet, or gone with the process
            std::this_thread::sleep_for(20ms);
            continue;
        }
        auto moment = MomentShown(rgb);
        if (!moment) {
            const auto next = MomentShown(Screenshot(window));
            if (next)
                moment = MomentShown(rgb, next->blocks);
        }
        EXPECT_TRUE(moment.has_value() || !program.Running())
            << "screenshot " << watched.screenshots << " shows no moment of the animation: "
            << DescribeMismatch(rgb);
        if (moment) {
            watched.furthest_moment = std::max(watched.furthest_moment, moment->blocks);
            watched.torn += moment->torn ? 1 : 0;
        }
        ++watched.screenshots;
        std::this_thread::sleep_for(100ms);
    }
    return watched;
}

using GraphWindowUnderWine = UnderWine;

struct WholeRunCase {
    const char* name;
    bool close_requests;  // the close button and Alt+F4, early in the run
};

class WholeProgramUnderWine : public UnderWineWith<WholeRunCase> {};

TEST_P(WholeProgramUnderWine, PlaysTheAnimationExactlyAndEndsWithStatusZero)
{
    const WholeRunCase& run = GetParam();
    TestSupport::Process program(Session().Command("diamond.exe"),
                                 Session().Options(Session().NewWorkingDirectory(run.name)));
    const Window window = AwaitWindow("Graph", program);
    // Wine can map the window first with its frame and take the frame off
    // a moment later; a slow (emulated) Wine shows that moment.
    XWindowAttributes attributes{};
    Await([&] {
        return XGetWindowAttributes(Viewer(), window, &attributes) == 0 ||
               (attributes.width == drawing_width * display_scale && attributes.height == drawing_depth * display_scale);
    }, wine_bound);
    EXPECT_EQ(attributes.width, drawing_width * display_scale);
    EXPECT_EQ(attributes.height, drawing_depth * display_scale);

    if (run.close_requests) {
        ASSERT_TRUE(AwaitABlock(window)) << "no block was shown";
        RequestClose(window);               // the close button, through the X server
        PressKey(window, XK_F4, XK_Alt_L);  // Alt+F4
        ASSERT_TRUE(AwaitEventsHandled(window)) << "the close requests were never handled";
        EXPECT_TRUE(program.Running()) << "a close request ended the run";
        EXPECT_EQ(TestSupport::FindWindows(Viewer(), "Graph").size(), 1u);
    }

    const Watched watched = WatchToTheEnd(program, window);
    const auto result = program.Wait();
    EXPECT_EQ(result.exit_status, 0) << WineStartFailure(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_GT(watched.furthest_moment, 0u) << "no block was ever seen";
    EXPECT_TRUE(TestSupport::FindWindows(Viewer(), "Graph").empty()) << "the window outlived the process";
    EXPECT_GE(result.elapsed.count(), least_run_time.count()) << "seconds: shorter than the run's pauses";
    std::cout << "whole run under Wine (" << run.name << ", scale " << display_scale << "): " << result.elapsed.count() << " s, "
              << watched.screenshots << " screenshots, each a moment of the animation, " << watched.torn
              << " of them torn\n";
}

INSTANTIATE_TEST_SUITE_P(Runs, WholeProgramUnderWine,
                         ::testing::Values(WholeRunCase{"plain", false}, WholeRunCase{"close_requests", true}),
                         [](const auto& test) { return std::string(test.param.name); });

struct BreakCase {
    const char* name;
    bool planted_link;  // "errinfo.$$$" is a link to another file beforehand
};

class BreakUnderWine : public UnderWineWith<BreakCase> {};

TEST_P(BreakUnderWine, GivesTheReportTheFileAndStatusNine)
{
    if (UnderEmulator())
        GTEST_SKIP() << break_under_emulator;
    const auto directory = Session().NewWorkingDirectory(GetParam().name);
    const auto errinfo = directory / "errinfo.$$$";
    const auto elsewhere = directory / "elsewhere";
    if (GetParam().planted_link) {
        std::ofstream(elsewhere) << "untouched";
        std::filesystem::create_symlink(elsewhere, errinfo);
    }
    auto options = Session().Options(directory);
    // The report waits at its first byte, with the window still up.
    options.stderr_full = true;
    TestSupport::Process program(Session().Command("diamond.exe"), options);
    const Window window = AwaitWindow("Graph", program);
    ASSERT_TRUE(AwaitABlock(window)) << "no block was shown";
    program.Signal(SIGINT);  // reaches the program as the console's Ctrl+C
    ASSERT_TRUE(Await([&] { return program.WritingToFullStandardError(); }, wine_bound)) << "no report was begun";
    // The picture once the report has begun, and again after the time of
    // several rings: the same, a moment of the animation.
    const auto at_the_report = Screenshot(window);
    std::this_thread::sleep_for(10 * ring_pause);
    const auto later = Screenshot(window);
    const auto result = program.Wait();

    EXPECT_EQ(result.exit_status, 9);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, break_report);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(errinfo)));
    EXPECT_EQ(ReadFile(errinfo).rfind("Unhandled exception #21: USER BREAK\r\n", 0), 0u) << ReadFile(errinfo);
    if (GetParam().planted_link) {
        EXPECT_EQ(ReadFile(elsewhere), "untouched");
    }
    ASSERT_FALSE(at_the_report.empty()) << "the window went before its report";
    const auto blocks = [](const std::vector<std::uint32_t>& rgb) {
        const auto moment = MomentShown(rgb);
        return moment ? std::to_string(moment->blocks) + " blocks" : std::string("no moment");
    };
    EXPECT_TRUE(at_the_report == later) << "a block was shown after the break: " << blocks(at_the_report)
                                        << " of the cycle at the report, " << blocks(later) << " later";
    EXPECT_TRUE(MomentShown(at_the_report).has_value()) << DescribeMismatch(at_the_report);
}

INSTANTIATE_TEST_SUITE_P(Cases, BreakUnderWine,
                         ::testing::Values(BreakCase{"plain", false}, BreakCase{"planted_link", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// A break at the very end of a run: its report is under way on the system's
// thread while the program's thread ends the process (the probe starts it
// on a thread of its own). Either the report comes whole, with its file and
// status 9, or the end came first and there is none; never a report cut
// short, status 0 after a report began, or its temporary file left behind.
TEST_F(GraphWindowUnderWine, ABreakAtTheEndIsReportedWholeOrNotAtAll)
{
    // Measured: after a whole report the emulated process was killed (status
    // -1, "wine client error") in 1 of 3 runs, as it ended from a thread other
    // than the program's: the emulator's fault that the break's case meets.
    if (UnderEmulator())
        GTEST_SKIP() << break_under_emulator;
    constexpr int runs = 10;
    int reported = 0;
    for (int run = 0; run < runs; ++run) {
        const auto directory = Session().NewWorkingDirectory("break_at_end_" + std::to_string(run));
        const auto result =
            RunToEndUnderWine(Session().Command("graph_probe.exe", {"break_at_end"}), Session().Options(directory));
        ASSERT_TRUE(result.exit_status == 9 || result.exit_status == 0)
            << "run " << run << ": status " << result.exit_status << ", standard error: " << result.err;
        const bool report = result.exit_status == 9;
        reported += report ? 1 : 0;
        EXPECT_EQ(result.err, report ? break_report : "") << "run " << run << ", status " << result.exit_status;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, report ? std::vector<std::string>{"errinfo.$$$"} : std::vector<std::string>{})
            << "run " << run << ", status " << result.exit_status;
    }
    std::cout << "break at the end under Wine: " << reported << " of " << runs << " runs reported it\n";
}

struct FailureRow {
    ExpectedNotices::Notice notice;
    bool out_to_file;
};

void PrintTo(const FailureRow& row, std::ostream* out)
{
    *out << row.notice.name << (row.out_to_file ? ", standard output a file" : "");
}

class FailureBoxUnderWine : public UnderWineWith<FailureRow> {};

TEST_P(FailureBoxUnderWine, AppearsIsDismissedAndLeadsToItsConsequence)
{
    const FailureRow& row = GetParam();
    const ExpectedNotices::Notice& expected = row.notice;
    const std::string step(expected.name), caption(expected.caption);
    const auto directory = Session().NewWorkingDirectory("fail_" + step);
    auto options = Session().Options(directory);
    if (row.out_to_file)
        options.stdout_path = (directory / "out").string();
    TestSupport::Process probe(Session().Command("graph_probe.exe", {"fail", step}), options);
    const Window box = AwaitWindow(caption.c_str(), probe);

    const auto described = RunToEndUnderWine(
        Session().Command("graph_probe.exe", {"box", caption}), Session().Options(directory));
    const auto fields = Fields(described.out);
    EXPECT_EQ(described.exit_status, 0) << "no box captioned " << caption;
    EXPECT_EQ(fields.count("text") ? fields.at("text") : "", expected.text);
    EXPECT_EQ(fields.count("buttons") ? fields.at("buttons") : "", "OK");
    EXPECT_EQ(fields.count("icon") ? fields.at("icon") : "", "1");
    EXPECT_EQ(fields.count("topmost") ? fields.at("topmost") : "", "1") << "not system-modal";
    EXPECT_EQ(fields.count("owner") ? fields.at("owner") : "", "0");

    // The step waits for the box, at rest; no window of the program's has come.
    EXPECT_TRUE(Await([&] { return probe.AtRest() || !probe.Running(); }, wine_bound)) << "never came to rest";
    EXPECT_TRUE(probe.Running());
    EXPECT_EQ(TestSupport::FindWindows(Viewer(), "Graph").size(), caption == "Graph" ? 1u : 0u);

    DismissBox(box, caption.c_str());
    const auto result = probe.Wait();
    EXPECT_EQ(result.exit_status, expected.exit_status);
    EXPECT_EQ(row.out_to_file ? ReadFile(directory / "out") : result.out, expected.standard_output);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(TestSupport::FindWindows(Viewer(), caption).empty());
}

// Each step of the tests' table; the thread's also with standard output a file.
std::vector<FailureRow> FailureRows()
{
    std::vector<FailureRow> rows;
    for (const ExpectedNotices::Notice& notice : ExpectedNotices::notices) {
        rows.push_back({notice, false});
        if (notice.step == StartFailures::Step::thread)
            rows.push_back({notice, true});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailureBoxUnderWine, ::testing::ValuesIn(FailureRows()),
    [](const auto& test) {
        return std::string(test.param.notice.name) + (test.param.out_to_file ? "_to_file" : "");
    });

// With no display no box can be shown: its text goes to standard error, and
// the row's consequence follows as after a dismissed box.
struct NoBoxCase {
    std::string name;
    std::vector<std::string> command;
    std::string err;
    int exit_status;
    std::string out;
};

void PrintTo(const NoBoxCase& row, std::ostream* out)
{
    *out << row.name;
}

class NoticeWithoutDisplay : public ::testing::TestWithParam<NoBoxCase> {};

TEST_P(NoticeWithoutDisplay, GoesToStandardErrorAndLeadsToItsConsequence)
{
    const NoBoxCase& row = GetParam();
    const auto& command = row.command;
    auto options = Session().Options(Session().NewWorkingDirectory(std::string("no_display_") + row.name));
    std::erase_if(options.environment,
                  [](const std::string& variable) { return variable.starts_with("DISPLAY="); });
    const auto result =
        RunToEndUnderWine(Session().Command(command.front(), {command.begin() + 1, command.end()}), options);
    EXPECT_EQ(result.exit_status, row.exit_status) << WineStartFailure(result);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
}

// Each step of the tests' table but the window's, which the whole program
// meets with no display.
std::vector<NoBoxCase> NoBoxCases()
{
    std::vector<NoBoxCase> cases;
    for (const ExpectedNotices::Notice& notice : ExpectedNotices::notices) {
        const bool whole_program = notice.step == StartFailures::Step::window;
        const std::string step(notice.name);
        cases.push_back({whole_program ? "program" : step,
                         whole_program ? std::vector<std::string>{"diamond.exe"}
                                       : std::vector<std::string>{"graph_probe.exe", "fail", step},
                         std::string(notice.text) + "\r\n", notice.exit_status, std::string(notice.standard_output)});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NoticeWithoutDisplay, ::testing::ValuesIn(NoBoxCases()),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(GraphWindowUnderWine, FailedWriteOfTheFailureLineGivesReportFourAndStatusNine)
{
    const auto directory = Session().NewWorkingDirectory("write_fails");
    auto options = Session().Options(directory);
    options.stdout_reader_gone = true;
    TestSupport::Process probe(Session().Command("graph_probe.exe", {"fail", "thread"}), options);
    DismissBox(AwaitWindow("Graph", probe), "Graph");
    const auto result = probe.Wait();

    EXPECT_EQ(result.exit_status, 9);
    const std::string start = "#RTS: unhandled exception #4: IOException.hardDeviceError ";
    const std::string end = "H\r\n\r\nFile errinfo.$$$ created.\r\n";
    ASSERT_EQ(result.err.size(), start.size() + 8 + end.size()) << result.err;
    EXPECT_EQ(result.err.substr(0, start.size()), start);
    EXPECT_EQ(result.err.find_first_not_of("0123456789ABCDEF", start.size()), start.size() + 8) << result.err;
    EXPECT_EQ(result.err.substr(start.size() + 8), end);
    EXPECT_EQ(ReadFile(directory / "errinfo.$$$").rfind("Unhandled exception #4: IOException.hardDeviceError ", 0), 0u);
    std::cout << "failed write under Wine: " << result.err.substr(0, result.err.find('\r')) << "\n";
}

using Described = std::map<std::string, std::string>;

// Runs the probe in a mode that describes something as "name=value" lines,
// and compares the lines named in `expected` with it.
void ExpectDescription(const char* mode, const Described& expected)
{
    const auto result = RunToEndUnderWine(Session().Command("graph_probe.exe", {mode}),
                                             Session().Options(Session().NewWorkingDirectory(mode)));
    ASSERT_EQ(result.exit_status, 0) << "signal " << result.signal << "; standard output: " << result.out
                                     << "; standard error: " << result.err << WineStartFailure(result);
    const auto fields = Fields(result.out);
    for (const auto& [name, value] : expected)
        EXPECT_EQ(fields.count(name) ? fields.at(name) : "(missing)", value) << name;
}

TEST_F(GraphWindowUnderWine, IsTheDescribedWindow)
{
    ExpectDescription("window", {
        {"outer_left", "1"}, {"outer_top", "1"}, {"client_width", std::to_string(drawing_width * display_scale)},
        {"client_height", std::to_string(drawing_depth * display_scale)},
        {"caption", "1"}, {"system_menu", "1"}, {"minimise", "1"}, {"maximise", "0"},
        {"sizing", "0"}, {"visible", "1"}, {"child", "0"}, {"owner", "0"},
        {"standard_icon", "1"}, {"arrow_cursor", "1"}, {"black_background", "1"}});
}

TEST_F(GraphWindowUnderWine, CarriesItsVersionManifestAndIconAndIsNotScaledBySystem)
{
    const std::string version = DIAMOND_VERSION;
    ExpectDescription("resources", {
        {"file_version", version + ".0"}, {"product_version", version + ".0"}, {"file_type_app", "1"},
        {"FileVersion", version}, {"ProductVersion", version},
        {"FileDescription", std::string("diamond: ") + DIAMOND_DESCRIPTION}, {"ProductName", "diamond"},
        {"OriginalFilename", "diamond.exe"}, {"InternalName", "diamond"},
        {"manifest_bytes", std::to_string(std::filesystem::file_size(DIAMOND_MANIFEST))},
        // An entry of its own for each size, in the order the build made them;
        // the largest the diamond, its centre block magenta on transparency.
        {"icon_entries", "16:1,32:2,48:3,64:4,128:5,256:6"},
        {"icon_256_middle", "ff800080"}, {"icon_256_corner", "00000000"},
        // Per-monitor aware, from the manifest alone: nothing at start-up asks for it.
        {"dpi_awareness", "2"}, {"process_dpi_aware", "1"}});
}

// The repaint pattern, as the probe paints it, one value a program pixel.
std::vector<std::uint32_t> RepaintPicture()
{
    std::vector<std::uint32_t> picture(std::size_t{drawing_width} * drawing_depth, TestSupport::palette_rgb[0]);
    for (std::uint32_t colour = 0; colour < 16; ++colour) {
        const auto square = RepaintPattern::SquareOf(colour);
        for (std::uint32_t y = std::min(square.y1, square.y2); y <= std::max(square.y1, square.y2); ++y)
            for (std::uint32_t x = std::min(square.x1, square.x2); x <= std::max(square.x1, square.x2); ++x)
                picture[std::size_t{y} * drawing_width + x] = TestSupport::palette_rgb[colour];
    }
    return picture;
}

// The window told that it has moved to a monitor of another DPI (Wine has
// a single DPI for all monitors, and never sends the messages itself: the
// probe sends them as Windows 10 does). It is made again at the whole scale
// of that DPI that fits the screen, where the system suggested, and shows
// the back buffer exactly at that scale.
struct MoveCase {
    const char* name;
    unsigned session_dpi;  // the rows of the session's display run
    unsigned dpi;
    int scale;
};

class ToAMonitorOfAnotherScale : public UnderWineWith<MoveCase> {};

TEST_P(ToAMonitorOfAnotherScale, RemakesTheWindowAtItsScaleThereAndRepaintsIt)
{
    const MoveCase& move = GetParam();
    const auto directory = Session().NewWorkingDirectory(std::string("dpi_") + move.name);
    auto options = Session().Options(directory);
    const auto written = directory / "out";
    options.stdout_path = written.string();
    TestSupport::Process probe(Session().Command("graph_probe.exe", {"dpi", std::to_string(move.dpi)}), options);
    const Window window = AwaitWindow("Graph", probe);
    ASSERT_TRUE(Await([&] { return ReadFile(written).find("client_height=") != std::string::npos || !probe.Running(); },
                      wine_bound))
        << "the probe never described the window";
    const auto fields = Fields(ReadFile(written));
    const Described expected = {
        {"scaled_size_answered", "1"}, {"outer_left", "100"}, {"outer_top", "50"},
        {"client_width", std::to_string(drawing_width * move.scale)},
        {"client_height", std::to_string(drawing_depth * move.scale)}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(fields.count(name) ? fields.at(name) : "(missing)", value) << name;

    const auto picture = RepaintPicture();
    EXPECT_TRUE(Await([&] { return Screenshot(window, move.scale) == picture; }, wine_bound))
        << "the window does not show the back buffer at scale " << move.scale << ": "
        << FirstDifference(Screenshot(window, move.scale), picture);
    std::ofstream(directory / RepaintPattern::end_request) << "now";
    const auto result = probe.Wait();
    EXPECT_EQ(result.exit_status, 0) << WineStartFailure(result);
}

std::vector<MoveCase> MoveCases()
{
    const MoveCase all[] = {
        {"to_150_percent", 96, 144, 1},  // 2 would not fit the 1280x1024 screen
        {"to_100_percent", 192, 96, 1},
        {"to_300_percent", 192, 288, 2},  // 3 would not fit the 3840x2160 screen
    };
    std::vector<MoveCase> cases;
    std::copy_if(std::begin(all), std::end(all), std::back_inserter(cases),
                 [](const MoveCase& move) { return move.session_dpi == log_pixels; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Moves, ToAMonitorOfAnotherScale, ::testing::ValuesIn(MoveCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// The debugger that Wine starts for a crash attaches to the process through
// the wineserver. Where scripts/wine32 puts each 32-bit program and the
// server into user namespaces of their own (for a user who is not root) it
// cannot, and says "Can't attach process" instead of the backtrace.
bool DebuggerCanAttach()
{
#ifdef WINE_32BIT
    constexpr bool through_runner = true;
#else
    constexpr bool through_runner = false;
#endif
    return !through_runner || geteuid() == 0;
}

// A crash must end the test's process with a backtrace where the test shows
// it, never wait for a box on the virtual display that no one dismisses.
TEST_F(GraphWindowUnderWine, ACrashEndsTheProcessWithABacktraceAndNoBox)
{
    if (UnderEmulator())
        GTEST_SKIP() << "under the qemu-user emulator a crashed 32-bit program does not end (measured: 3 of 3 "
                        "still running after two minutes, with no box shown); the 32-bit build natively and the "
                        "64-bit build cover it";
    TestSupport::Process probe(Session().Command("graph_probe.exe", {"crash"}),
                               Session().Options(Session().NewWorkingDirectory("crash")));
    const bool ended = Await([&] { return !probe.Running(); }, wine_bound);
    const auto boxes = TestSupport::FindWindows(Viewer(), "Program Error");
    if (!ended)
        probe.Signal(SIGKILL);
    const auto result = probe.Wait();
    EXPECT_TRUE(ended) << "the crashed process was still waiting after five minutes";
    EXPECT_TRUE(boxes.empty()) << "a crash box is on the display";
    // The status is Wine's: mostly 5, now and then 0 (1 of 40 runs measured).
    EXPECT_NE(result.err.find("Unhandled"), std::string::npos) << result.err;
    if (DebuggerCanAttach()) {
        EXPECT_NE(result.out.find("Backtrace:"), std::string::npos) << result.out;
    }
}

TEST_F(GraphWindowUnderWine, RepaintShowsExactlyTheBackBuffer)
{
    const auto expected = RepaintPicture();
    const auto directory = Session().NewWorkingDirectory("repaint");
    TestSupport::Process probe(Session().Command("graph_probe.exe", {"repaint"}), Session().Options(directory));
    const Window window = AwaitWindow("Graph", probe);

    // The middle of the part the probe spoils, in the display's pixels.
    const std::size_t spoilt_x = RepaintPattern::spoilt_right / 2 / display_scale;
    const std::size_t spoilt_y = RepaintPattern::spoilt_bottom / 2 / display_scale;
    const auto spoilt = [&] {
        const auto rgb = Screenshot(window);
        return !rgb.empty() && rgb[spoilt_y * drawing_width + spoilt_x] == 0xFFFFFF;
    };
    ASSERT_TRUE(Await(spoilt, wine_bound)) << "the window was never spoilt behind the service's back: "
                          << DescribeMismatch(Screenshot(window));

    std::ofstream(directory / RepaintPattern::repaint_request) << "now";
    EXPECT_TRUE(Await([&] { return Screenshot(window) == expected; }, wine_bound))
        << "after the repaint the window does not show the back buffer: "
        << FirstDifference(Screenshot(window), expected);
    std::ofstream(directory / RepaintPattern::end_request) << "now";
    EXPECT_EQ(probe.Wait().exit_status, 0);
}

TEST_F(GraphWindowUnderWine, EveryBlockShowsWithoutFurtherCalls)
{
    const auto directory = Session().NewWorkingDirectory("measure");
    auto options = Session().Options(directory);
    const auto written_path = directory / "out";
    options.stdout_path = written_path.string();
    TestSupport::Process probe(Session().Command("graph_probe.exe", {"measure"}), options);
    const Window window = AwaitWindow("Graph", probe);

    constexpr std::uint32_t count = RepaintPattern::measured_blocks;
    std::vector<Clock::time_point> written(count), shown(count);
    std::uint32_t lines_seen = 0, shown_count = 0;
    const auto deadline = Clock::now() + wine_bound;
    while (shown_count < count && Clock::now() < deadline) {
        const std::string text = ReadFile(written_path);
        const auto lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
        for (; lines_seen < std::min(lines, count); ++lines_seen)
            written[lines_seen] = Clock::now();
        const auto rgb = ReadArea(window, 8, 400, 160, 160);
        for (std::uint32_t block = 0; block < count && !rgb.empty(); ++block) {
            const auto [x, y] = RepaintPattern::MeasuredBlock(block);
            const std::size_t at = std::size_t{y + 4 - 400} * 160 + (x + 4 - 8);
            if (shown[block] == Clock::time_point{} && rgb[at] == TestSupport::palette_rgb[1 + block % 15]) {
                shown[block] = Clock::now();
                ++shown_count;
            }
        }
    }
    EXPECT_EQ(shown_count, count) << "some blocks never reached the display";

    // The end of a burst, with no call after it, reaches the display too.
    const auto burst_end_shown = [&] {
        const auto [x, y] = RepaintPattern::burst_end;
        const auto rgb = ReadArea(window, static_cast<int>(x), static_cast<int>(y), 9, 9);
        return !rgb.empty() && std::all_of(rgb.begin(), rgb.end(), [](std::uint32_t pixel) {
                   return pixel == TestSupport::palette_rgb[RepaintPattern::burst_end_colour];
               });
    };
    EXPECT_TRUE(Await(burst_end_shown, wine_bound)) << "the last block of a burst never reached the display";
    std::ofstream(directory / RepaintPattern::end_request) << "now";

    const auto result = probe.Wait();
    EXPECT_EQ(result.exit_status, 0);
    std::vector<double> delays;
    for (std::uint32_t block = 0; block < count; ++block)
        if (shown[block] != Clock::time_point{} && written[block] != Clock::time_point{})
            delays.push_back(std::chrono::duration<double, std::milli>(shown[block] - written[block]).count());
    std::sort(delays.begin(), delays.end());
    if (!delays.empty())
        std::cout << "delay from the call's return to the block on the X display, ms: median "
                  << delays[delays.size() / 2] << ", 90th percentile " << delays[delays.size() * 9 / 10]
                  << ", most " << delays.back() << " (negative: seen before the probe's line)\n";
    const auto fields = Fields(ReadFile(written_path));
    std::cout << "one Rectangle call under Wine: "
              << (fields.count("rectangle_us") ? fields.at("rectangle_us") : "?") << " us\n";
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    WineTesting::EndSession();
    return failed;
}
