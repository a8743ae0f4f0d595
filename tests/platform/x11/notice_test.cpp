// Each step of Init that can fail: its notice on the display, dismissed, and
// what the program does after it. And what the window says of its process
// when the machine's name cannot be had.

// Before Xlib, whose macro None clashes with a name inside it.
#include <gtest/gtest.h>

#include "await.h"
#include "process.h"
#include "expected_notices.h"
#include "scaled_picture.h"
#include "virtual_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sys/wait.h>

#include <string>

namespace {

using namespace TestSupport;

enum class Dismissal { return_key, escape_key, ok_button, close_button };

struct Row {
    ExpectedNotices::Notice notice;
    Dismissal dismissal;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.notice.name;
}

// Each step of the tests' table, dismissed in a way of its own.
std::vector<Row> Rows()
{
    constexpr Dismissal dismissals[] = {Dismissal::return_key, Dismissal::escape_key, Dismissal::ok_button,
                                        Dismissal::close_button, Dismissal::return_key};
    static_assert(std::size(dismissals) == std::size(ExpectedNotices::notices));
    std::vector<Row> rows;
    for (std::size_t at = 0; at < std::size(dismissals); ++at)
        rows.push_back({ExpectedNotices::notices[at], dismissals[at]});
    return rows;
}

constexpr std::uint32_t white = 0xFFFFFF, black = 0x000000, light_grey = 0xC0C0C0;

// A picture read back, and the size it has.
struct Picture {
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;

    std::uint32_t At(int x, int y) const
    {
        return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

Picture ReadWindow(Display* display, Window window)
{
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    return {ReadRgb(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                    static_cast<unsigned>(attributes.height)),
            attributes.width, attributes.height};
}

struct Area {
    int left, top, width, height;
};

// Where `part` stands in `picture` (its white shown as `background` there),
// searched within `within`; nothing where it stands nowhere.
std::optional<Area> Find(const Picture& picture, const Picture& part, std::uint32_t background, const Area& within)
{
    for (int top = within.top; top + part.height <= within.top + within.height; ++top)
        for (int left = within.left; left + part.width <= within.left + within.width; ++left) {
            bool matches = true;
            for (int y = 0; y < part.height && matches; ++y)
                for (int x = 0; x < part.width && matches; ++x) {
                    const std::uint32_t expected = part.At(x, y) == white ? background : part.At(x, y);
                    matches = picture.At(left + x, top + y) == expected;
                }
            if (matches)
                return Area{left, top, part.width, part.height};
        }
    return std::nullopt;
}

// The text as the notice must draw it: black in the "fixed" font on white.
Picture ExpectedText(Display* display, const std::string& text)
{
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    const auto width = static_cast<unsigned>(XTextWidth(font, text.data(), static_cast<int>(text.size())));
    const auto height = static_cast<unsigned>(font->ascent + font->descent);
    const int screen = DefaultScreen(display);
    const Window canvas = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height,
                                              0, 0, WhitePixel(display, screen));
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, canvas, CWOverrideRedirect, &attributes);
    XMapRaised(display, canvas);
    const GC gc = XCreateGC(display, canvas, 0, nullptr);
    XSetFont(display, gc, font->fid);
    XSetForeground(display, gc, BlackPixel(display, screen));
    XClearWindow(display, canvas);
    XDrawString(display, canvas, gc, 0, font->ascent, text.data(), static_cast<int>(text.size()));
    XSync(display, False);
    Picture picture{ReadRgb(display, canvas, 0, 0, width, height), static_cast<int>(width), static_cast<int>(height)};
    XFreeGC(display, gc);
    XDestroyWindow(display, canvas);
    XFreeFont(display, font);
    XSync(display, False);
    return picture;
}

// The OK button as the notice shows it: light grey inside a black line, the
// word OK on it, centred across the notice below its text. Found in the
// picture alone; nothing where no such button is seen.
std::optional<Area> FindButton(const Picture& notice, const Picture& ok, const Area& text)
{
    int left = notice.width, top = notice.height, right = -1, bottom = -1;
    for (int y = 0; y < notice.height; ++y)
        for (int x = 0; x < notice.width; ++x)
            if (notice.At(x, y) == light_grey) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // The black line around the grey.
    const Area button{left - 1, top - 1, right - left + 3, bottom - top + 3};
    if (right < 0 || button.left < 0 || button.top < 0 || button.left + button.width > notice.width ||
        button.top + button.height > notice.height)
        return std::nullopt;
    for (int x = button.left; x < button.left + button.width; ++x)
        if (notice.At(x, button.top) != black || notice.At(x, button.top + button.height - 1) != black)
            return std::nullopt;
    for (int y = button.top; y < button.top + button.height; ++y)
        if (notice.At(button.left, y) != black || notice.At(button.left + button.width - 1, y) != black)
            return std::nullopt;
    const int right_gap = notice.width - (button.left + button.width);
    if (std::abs(button.left - right_gap) > 1 || button.top < text.top + text.height)
        return std::nullopt;
    if (!Find(notice, ok, light_grey, {button.left + 1, button.top + 1, button.width - 2, button.height - 2}))
        return std::nullopt;
    return button;
}

void Dismiss(Display* display, Window notice, Dismissal dismissal, const Area& button)
{
    XEvent event{};
    switch (dismissal) {
    case Dismissal::return_key:
    case Dismissal::escape_key:
        event.xkey.type = KeyPress;
        event.xkey.window = notice;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.same_screen = True;
        event.xkey.keycode = XKeysymToKeycode(display, dismissal == Dismissal::return_key ? XK_Return : XK_Escape);
        XSendEvent(display, notice, True, KeyPressMask, &event);
        break;
    case Dismissal::ok_button:
        event.xbutton.type = ButtonRelease;
        event.xbutton.window = notice;
        event.xbutton.root = DefaultRootWindow(display);
        event.xbutton.same_screen = True;
        event.xbutton.button = Button1;
        event.xbutton.x = button.left + button.width / 2;
        event.xbutton.y = button.top + button.height / 2;
        XSendEvent(display, notice, True, ButtonReleaseMask, &event);
        break;
    case Dismissal::close_button:
        SendCloseRequest(display, notice);
        break;
    }
    XSync(display, False);
}

// The probe, asked to refuse `step`, on an X server of its own, and the
// test's connection to that server.
struct ProbeOnItsOwnDisplay {
    // `resources`: the desktop's, set on the display before the probe starts.
    explicit ProbeOnItsOwnDisplay(const std::string& step, const std::string& resources = "")
        : resources_set(Set(reader.get(), resources)), probe({GRAPH_PROBE, step}, OnThisDisplay(server))
    {
    }

    static bool Set(Display* display, const std::string& resources)
    {
        if (!resources.empty())
            X11Testing::SetResources(display, resources);
        return true;
    }

    static ProcessOptions OnThisDisplay(const VirtualDisplay& display)
    {
        ProcessOptions options;
        options.environment = {"DISPLAY=" + display.Name()};
        return options;
    }

    VirtualDisplay server;
    const Connection reader = Connect(server);
    const bool resources_set;
    Process probe;
};

class FailingInitStep : public ::testing::TestWithParam<Row> {};

TEST_P(FailingInitStep, ShowsItsNoticeWaitsForItAndThenGoesOn)
{
    const ExpectedNotices::Notice& expected = GetParam().notice;
    const std::string caption(expected.caption), text(expected.text);
    ProbeOnItsOwnDisplay run(std::string(expected.name));
    Display* display = run.reader.get();
    Process& probe = run.probe;

    const auto notice = FindWindow(display, caption);
    ASSERT_TRUE(notice.has_value()) << "no notice titled " << caption;
    EXPECT_EQ(ReadTextProperty(display, *notice, "WM_CLASS"), std::string("notice\0Graph\0", 13));

    // The notice is drawn once mapped; its text must read exactly.
    ASSERT_TRUE(AwaitShown(display, *notice)) << "the notice was never mapped";
    const Picture drawn_text = ExpectedText(display, text), ok = ExpectedText(display, "OK");
    std::optional<Area> text_at, button;
    const bool shown = Await([&] {
        const Picture seen = ReadWindow(display, *notice);
        text_at = Find(seen, drawn_text, white, {0, 0, seen.width, seen.height});
        button = text_at ? FindButton(seen, ok, *text_at) : std::nullopt;
        return button.has_value();
    });
    ASSERT_TRUE(text_at.has_value()) << "the notice does not show \"" << text << "\"";
    ASSERT_TRUE(shown) << "the notice shows no OK button centred below its text";
    EXPECT_TRUE(FindWindows(display, "Graph").size() <= (caption == "Graph" ? 1u : 0u))
        << "no graphics window while the notice is up";

    // Come to rest with its notice up: waiting for it, not going on.
    EXPECT_TRUE(Await([&] { return probe.AtRest() || !probe.Running(); })) << "the probe never came to rest";
    EXPECT_TRUE(probe.Running()) << "the step must wait for the notice";
    Dismiss(display, *notice, GetParam().dismissal, *button);

    const ProcessResult result = probe.Wait();
    EXPECT_EQ(result.exit_status, expected.exit_status);
    EXPECT_EQ(result.out, expected.standard_output);
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(EveryStep, FailingInitStep, ::testing::ValuesIn(Rows()),
                         [](const auto& test) { return std::string(test.param.notice.name); });

// On a desktop at twice the usual scale the notice is the one at the usual
// scale with each pixel 2 by 2, and its OK button is where it is shown.
TEST(NoticeAtTheDesktopsScale, IsTheNoticeAtOneWithEachPixelTwoByTwo)
{
    const ExpectedNotices::Notice& expected = ExpectedNotices::notices[0];
    const std::string caption(expected.caption), text(expected.text);
    ProbeOnItsOwnDisplay plain(std::string(expected.name));
    ProbeOnItsOwnDisplay doubled(std::string(expected.name), "Xft.dpi:\t192\n");
    const auto plain_notice = FindWindow(plain.reader.get(), caption);
    const auto doubled_notice = FindWindow(doubled.reader.get(), caption);
    ASSERT_TRUE(plain_notice.has_value() && doubled_notice.has_value()) << "no notice titled " << caption;
    ASSERT_TRUE(AwaitShown(plain.reader.get(), *plain_notice));
    ASSERT_TRUE(AwaitShown(doubled.reader.get(), *doubled_notice));

    XWindowAttributes plain_size{}, doubled_size{};
    XGetWindowAttributes(plain.reader.get(), *plain_notice, &plain_size);
    XGetWindowAttributes(doubled.reader.get(), *doubled_notice, &doubled_size);
    EXPECT_EQ(doubled_size.width, 2 * plain_size.width);
    EXPECT_EQ(doubled_size.height, 2 * plain_size.height);

    // The doubled one is shown whole at once: once it matches a notice that
    // shows its text and its button, both are drawn.
    const auto width = static_cast<unsigned>(plain_size.width), height = static_cast<unsigned>(plain_size.height);
    const Picture drawn_text = ExpectedText(plain.reader.get(), text), ok = ExpectedText(plain.reader.get(), "OK");
    std::optional<Area> button;
    EXPECT_TRUE(Await([&] {
        const Picture shown = ReadWindow(plain.reader.get(), *plain_notice);
        const auto halved = X11Testing::Unscaled(
            ReadRgb(doubled.reader.get(), *doubled_notice, 0, 0, 2 * width, 2 * height), width, height, 2);
        const auto text_at = Find(shown, drawn_text, white, {0, 0, shown.width, shown.height});
        button = text_at ? FindButton(shown, ok, *text_at) : std::nullopt;
        return button && halved == shown.rgb;
    })) << "the notice at scale 2 is not the notice at 1 with each pixel 2 by 2";
    ASSERT_TRUE(button.has_value()) << "the notice shows no OK button centred below its text";

    // Clicked in the middle of its OK button as shown at scale 2.
    Dismiss(doubled.reader.get(), *doubled_notice, Dismissal::ok_button,
            {2 * button->left, 2 * button->top, 2 * button->width, 2 * button->height});
    Dismiss(plain.reader.get(), *plain_notice, Dismissal::return_key, *button);
    if (!Await([&] { return !doubled.probe.Running(); })) {
        ADD_FAILURE() << "the click on the OK button shown did not dismiss the notice";
        doubled.probe.Signal(SIGKILL);
    }
    EXPECT_EQ(doubled.probe.Wait().exit_status, expected.exit_status);
    EXPECT_EQ(plain.probe.Wait().exit_status, expected.exit_status);
}

TEST(NoticeWithoutADisplay, NoDisplayMeansNoWindowAndTheFailureLine)
{
    // Without a display Init gives false at once, before any step that could
    // fail: whichever step would, there is no notice, only the failure line.
    std::vector<std::string> steps = {"none"};
    for (const ExpectedNotices::Notice& notice : ExpectedNotices::notices)
        steps.emplace_back(notice.name);
    for (const auto& step : steps) {
        const ProcessResult result = TestSupport::RunToEnd({GRAPH_PROBE, step}, ProcessOptions{});
        EXPECT_EQ(result.exit_status, 0) << step;
        EXPECT_EQ(result.out, ExpectedNotices::failure_line) << step;
        EXPECT_EQ(result.err, "") << step;
    }
}

// A process number names a process only on its machine: the window gives
// both or neither.
struct MachineRow {
    const char* step;
    bool named;
};

void PrintTo(const MachineRow& row, std::ostream* out)
{
    *out << row.step;
}

class MachineOfTheWindow : public ::testing::TestWithParam<MachineRow> {};

TEST_P(MachineOfTheWindow, IsGivenWithTheProcessOrNeitherIs)
{
    const MachineRow& row = GetParam();
    ProbeOnItsOwnDisplay run(row.step);
    Display* display = run.reader.get();
    Process& probe = run.probe;

    const auto window = FindWindow(display, "Graph");
    ASSERT_TRUE(window.has_value()) << "no window";
    // The properties come before the window is mapped.
    ASSERT_TRUE(AwaitShown(display, *window)) << "the window was never mapped";

    XTextProperty machine{};
    const bool has_machine = XGetWMClientMachine(display, *window, &machine) != 0;
    if (has_machine)
        XFree(machine.value);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display, *window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                                 XA_CARDINAL, &type, &format, &items, &after, &data),
              Success);
    const bool has_process = data != nullptr && items == 1;
    if (has_process) {
        EXPECT_EQ(*reinterpret_cast<const long*>(data), static_cast<long>(probe.Id()));
    }
    if (data != nullptr)
        XFree(data);
    EXPECT_EQ(has_machine, row.named) << "WM_CLIENT_MACHINE";
    EXPECT_EQ(has_process, row.named) << "_NET_WM_PID";

    probe.Signal(SIGKILL);
    probe.Wait();
}

const MachineRow machine_rows[] = {{"none", true}, {"machine_name", false}};

INSTANTIATE_TEST_SUITE_P(WithAndWithout, MachineOfTheWindow, ::testing::ValuesIn(machine_rows),
                         [](const auto& test) { return std::string(test.param.step); });

}  // namespace
