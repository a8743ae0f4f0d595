// The real program as a process on desktops of several scales and screens of
// several sizes: the window takes the largest whole scale that fits, and
// every picture it shows is a moment of the animation, each program pixel
// scale by scale device pixels alike.

// Before Xlib, whose macro None clashes with a name inside it.
#include <gtest/gtest.h>

#include "animation.h"
#include "await.h"
#include "process.h"
#include "scaled_picture.h"
#include "virtual_display.h"

#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace TestSupport;
using namespace std::chrono_literals;
using AnimationTesting::drawing_depth;
using AnimationTesting::drawing_width;

struct Desktop {
    const char* name;
    const char* screen;
    const char* resources;  // the root window's RESOURCE_MANAGER; null: none
    long work_area_height;   // _NET_WORKAREA's, the screen's width across; 0: none
    unsigned scale;          // what the window must take
    bool whole_run;          // watched to its end, covered and uncovered meanwhile
};

void PrintTo(const Desktop& desktop, std::ostream* out)
{
    *out << desktop.name;
}

// A whole run for each scale; for the other cases the window's size and its
// first pictures tell the scale, and the run is cut short.
const Desktop desktops[] = {
    {"dpi96_any_screen", "3840x2160x24", "Xft.dpi:\t96\n", 0, 1, true},
    {"dpi192_on_3840x2160", "3840x2160x24", "Xft.dpi:\t192\n", 0, 2, true},
    {"dpi288_where_3_fits", "2560x2560x24", "Xft.dpi:\t288\n", 0, 3, true},
    {"dpi288_on_3840x2160_where_3_does_not_fit", "3840x2160x24", "Xft.dpi:\t288\n", 0, 2, false},
    {"dpi192_on_1920x1080_where_2_does_not_fit", "1920x1080x24", "Xft.dpi:\t192\n", 0, 1, false},
    {"dpi144_rounds_up_to_2", "3840x2160x24", "Xft.dpi:\t144\n", 0, 2, false},
    {"dpi192_with_a_work_area_too_low_for_2", "3840x2160x24", "Xft.dpi:\t192\n", 1600, 1, false},
    {"dpi192_among_other_resources", "3840x2160x24", "Xft.antialias:\t1\nXft.dpi:\t192.0\nXcursor.size:\t48\n", 0,
     2, false},
    {"no_resources", "3840x2160x24", nullptr, 0, 1, false},
    {"dpi_not_a_number", "3840x2160x24", "Xft.dpi:\tlarge\n", 0, 1, false},
};

class DesktopScale : public ::testing::TestWithParam<Desktop> {};

// The moment of the animation the window shows at `scale`; nothing when it
// shows none or some program pixel is not scale by scale alike, or the
// window cannot be read (gone with the process).
std::optional<AnimationTesting::Moment> MomentShown(Display* display, Window window, unsigned scale)
{
    std::vector<std::uint32_t> device;
    try {
        device = ReadRgb(display, window, 0, 0, drawing_width * scale, drawing_depth * scale);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    const auto picture = X11Testing::Unscaled(device, drawing_width, drawing_depth, scale);
    if (!picture)
        return std::nullopt;
    return AnimationTesting::MomentShown(*picture);
}

TEST_P(DesktopScale, TheWindowTakesTheScaleThatFitsAndShowsTheAnimationAtIt)
{
    const Desktop& desktop = GetParam();
    const unsigned scale = desktop.scale;
    const VirtualDisplay server(desktop.screen);
    const Connection reader = Connect(server);
    Display* display = reader.get();
    if (desktop.resources != nullptr)
        X11Testing::SetResources(display, desktop.resources);
    if (desktop.work_area_height != 0)
        X11Testing::SetWorkArea(display, 0, 0, DisplayWidth(display, DefaultScreen(display)),
                                desktop.work_area_height);

    ProcessOptions options;
    options.environment = {"DISPLAY=" + server.Name()};
    Process program({DIAMOND}, options);
    const auto window = FindWindow(display, "Graph");
    ASSERT_TRUE(window.has_value()) << "no window";
    ASSERT_TRUE(AwaitShown(display, *window)) << "the window was never mapped";

    XWindowAttributes inside{};
    ASSERT_NE(XGetWindowAttributes(display, *window, &inside), 0);
    EXPECT_EQ(inside.width, static_cast<int>(drawing_width * scale));
    EXPECT_EQ(inside.height, static_cast<int>(drawing_depth * scale));
    const Point corner = RootPosition(display, *window);
    EXPECT_EQ(corner.x, 1);
    EXPECT_EQ(corner.y, 1);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(display, *window, &hints, &supplied), 0);
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, static_cast<int>(drawing_width * scale));
    EXPECT_EQ(hints.max_width, static_cast<int>(drawing_width * scale));
    EXPECT_EQ(hints.min_height, static_cast<int>(drawing_depth * scale));
    EXPECT_EQ(hints.max_height, static_cast<int>(drawing_depth * scale));

    // The first blocks, at the scale.
    ASSERT_TRUE(Await([&] {
        const auto moment = MomentShown(display, *window, scale);
        return moment && moment->blocks > 0;
    })) << "no block was shown at scale " << scale;
    if (!desktop.whole_run) {
        program.Signal(SIGKILL);
        program.Wait();
        return;
    }

    // Every picture to the end of the run is a moment, exactly: each block is
    // on screen when its call returns, and a picture is read in one request.
    // Now and then the window is covered for a while and uncovered: then the
    // repaint may still be under way, and the picture must come to a moment.
    const Window cover = CreateCover(display, 0, 0, 500 * scale, 500 * scale);
    int pictures = 0, covered = 0;
    while (program.Running()) {
        if (pictures % 2 == 1) {
            XMapRaised(display, cover);
            XSync(display, False);
            std::this_thread::sleep_for(100ms);  // blocks painted while covered
            XUnmapWindow(display, cover);
            XSync(display, False);
            EXPECT_TRUE(Await([&] { return MomentShown(display, *window, scale) || !program.Running(); }))
                << "after covering and uncovering";
            ++covered;
        }
        const auto moment = MomentShown(display, *window, scale);
        EXPECT_TRUE(moment.has_value() || !program.Running()) << "picture " << pictures << " shows no moment";
        ++pictures;
        std::this_thread::sleep_for(250ms);  // reading a picture holds the display up
    }
    const ProcessResult result = program.Wait();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    std::printf("%d pictures, covered %d times; the run took %.2f s\n", pictures, covered, result.elapsed.count());
    EXPECT_GE(covered, 2) << "the run ended before the window was covered twice";
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopScale, ::testing::ValuesIn(desktops),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
