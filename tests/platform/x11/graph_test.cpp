// The X11 graphics window service in this process, read back from a private
// X server through a connection of the test's own.

// Before Xlib, whose macro None clashes with a name inside it.
#include <gtest/gtest.h>

#include "services/Graph.h"
#include "await.h"
#include "events_handled.h"
#include "expected_palette.h"
#include "scaled_picture.h"
#include "virtual_display.h"
#include "platform/x11/testing_hook.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace TestSupport;

// The program's picture is width by depth program pixels, and the window on the server is scale
// times each: 800 by 816 at scale 1, or 1600 by 1632 at scale 2.
constexpr std::uint32_t width = 800;
constexpr std::uint32_t depth = 816;

// Passed to VirtualDisplay in SetUpTestSuite; main replaces it with the value of --screen= before
// any test runs.
std::string screen_format = "1280x1024x24";
// The desktop's scale as its Xft.dpi resource says (none: no resource), and
// the whole scale the window must take on this screen.
std::string dpi;
// Read and the size checks multiply by this value; it must match what the service picks from the
// dpi resource, or every comparison fails.
unsigned scale = 1;

class X11Graph : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test shares one service and one window, and sees
    // what earlier tests drew. DISPLAY must be set before Graph::Init so the service's own
    // connection opens on the private server. The resources must be set before Init so the service
    // finds the DPI when it chooses its scale.
    static void SetUpTestSuite()
    {
        server = std::make_unique<VirtualDisplay>(screen_format);
        setenv("DISPLAY", server->Name().c_str(), 1);
        reader = Connect(*server);
        if (!dpi.empty())
            X11Testing::SetResources(reader.get(), "Xft.dpi:\t" + dpi + "\n");
        // The window is placed at (1, 1), which TheWindowIsNamedPlacedAndSizedWithAFixedSize
        // checks.
        init_result = Graph::Init(1, 1, width, depth);
        if (init_result) {
            // If no window titled Graph is found, window stays None, and each test's first
            // assertion stops it.
            window = FindWindow(reader.get(), "Graph").value_or(None);
            // Read straight after Init, before any test draws, so InitOpensTheWindowAllBlack sees
            // only what Init itself shows.
            initial_picture = Read(0, 0, width, depth);
        }
    }

    // The program's pixels in the given area, as the window shows them at
    // the scale; nothing where a program pixel is not scale by scale alike.
    static std::vector<std::uint32_t> Read(int x, int y, unsigned w, unsigned h)
    {
        // Program coordinates become device ones. At scale 2, Read(103, 103, 11, 11) reads 22 by
        // 22 device pixels from (206, 206), and Unscaled folds each 2 by 2 block back into one
        // pixel; an empty vector comes back when a block is not uniform.
        const int s = static_cast<int>(scale);
        const auto device = ReadRgb(reader.get(), window, x * s, y * s, w * scale, h * scale);
        return X11Testing::Unscaled(device, w, h, scale).value_or(std::vector<std::uint32_t>{});
    }

    // The back buffer as the colours it stands for.
    static std::vector<std::uint32_t> BackBufferRgb()
    {
        // Read while the service's painting is held, so the back buffer cannot change mid-copy.
        std::vector<std::uint32_t> rgb;
        ::X11Graph::Testing::WhilePaintingHeld([&rgb](const ::X11Graph::Testing::Held& held) {
            for (std::uint32_t pixel : held.pixels) {
                // Marks a back-buffer pixel that matches none of the 16 palette pixels, so
                // comparing it with the window fails. If two indices share one pixel value, the
                // later index wins.
                std::uint32_t colour = 0xDEADBEEF;
                for (std::uint32_t index = 0; index < 16; ++index)
                    if (held.pixel_of_colour[index] == pixel)
                        colour = palette_rgb[index];
                rgb.push_back(colour);
            }
        });
        return rgb;
    }

    static std::vector<std::uint32_t> Solid(std::size_t count, std::uint32_t rgb)
    {
        return std::vector<std::uint32_t>(count, rgb);
    }

    // Static because the service is initialised once per process and the tests share its one
    // window.
    static std::unique_ptr<VirtualDisplay> server;
    static Connection reader;
    static bool init_result;
    static Window window;
    static std::vector<std::uint32_t> initial_picture;
};

std::unique_ptr<VirtualDisplay> X11Graph::server;
Connection X11Graph::reader;
bool X11Graph::init_result = false;
Window X11Graph::window = None;
std::vector<std::uint32_t> X11Graph::initial_picture;

TEST_F(X11Graph, InitOpensTheWindowAllBlack)
{
    ASSERT_TRUE(init_result);
    ASSERT_NE(window, None);
    // A plain width times depth count of black pixels in the program's own units, whatever the
    // scale.
    EXPECT_EQ(initial_picture, Solid(std::size_t{width} * depth, 0x000000));
}

TEST_F(X11Graph, TheWindowIsNamedPlacedAndSizedWithAFixedSize)
{
    ASSERT_NE(window, None);
    Display* display = reader.get();
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
    // The window is sized in device pixels, so its size is the program size times scale.
    EXPECT_EQ(attributes.width, static_cast<int>(width * scale));
    EXPECT_EQ(attributes.height, static_cast<int>(depth * scale));
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_FALSE(attributes.override_redirect);
    const Point corner = RootPosition(display, window);
    EXPECT_EQ(corner.x, 1);
    EXPECT_EQ(corner.y, 1);

    EXPECT_EQ(ReadTextProperty(display, window, "WM_NAME"), "Graph");
    EXPECT_EQ(ReadTextProperty(display, window, "_NET_WM_NAME"), "Graph");

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(display, window, &hints, &supplied), 0);
    // All four flags must be present; other flags may be set as well.
    EXPECT_EQ(hints.flags & (USPosition | PMinSize | PMaxSize | PWinGravity),
              USPosition | PMinSize | PMaxSize | PWinGravity);
    // Equal minimum and maximum sizes are what fix the window's size for the window manager.
    EXPECT_EQ(hints.min_width, static_cast<int>(width * scale));
    EXPECT_EQ(hints.max_width, static_cast<int>(width * scale));
    EXPECT_EQ(hints.min_height, static_cast<int>(depth * scale));
    EXPECT_EQ(hints.max_height, static_cast<int>(depth * scale));
    EXPECT_EQ(hints.win_gravity, NorthWestGravity);

    Window owner = None;
    // XGetTransientForHint gives 0 when the window has no WM_TRANSIENT_FOR property.
    EXPECT_EQ(XGetTransientForHint(display, window, &owner), 0) << "the window has no owner";
}

TEST_F(X11Graph, TheWindowNamesItsProcessAndMachine)
{
    ASSERT_NE(window, None);
    Display* display = reader.get();
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for up to two items, so a property holding more than one number shows as items other
    // than 1. Xlib hands format-32 data back as longs, which is why the data is read through a
    // long pointer.
    ASSERT_EQ(XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 2, False,
                                 AnyPropertyType, &type, &format, &items, &after, &data),
              Success);
    ASSERT_NE(data, nullptr) << "no _NET_WM_PID";
    EXPECT_EQ(type, XA_CARDINAL);
    EXPECT_EQ(format, 32);
    ASSERT_EQ(items, 1u);
    EXPECT_EQ(*reinterpret_cast<const long*>(data), static_cast<long>(getpid()));
    XFree(data);

    char host[256] = {};
    // Passing one byte less than the buffer keeps a terminating zero, even if gethostname
    // truncates the name without adding one.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    ASSERT_NE(host[0], '\0');
    XTextProperty machine{};
    ASSERT_NE(XGetWMClientMachine(display, window, &machine), 0) << "no WM_CLIENT_MACHINE";
    EXPECT_EQ(machine.encoding, XA_STRING);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine.value), machine.nitems), host);
    XFree(machine.value);
}

TEST_F(X11Graph, TheWindowTakesPartInCloseRequestsAndOffersNoMaximiseOrResize)
{
    ASSERT_NE(window, None);
    Display* display = reader.get();
    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_NE(XGetWMProtocols(display, window, &protocols, &count), 0);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    EXPECT_NE(std::find(protocols, protocols + count, delete_window), protocols + count);
    XFree(protocols);

    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    // _MOTIF_WM_HINTS holds five fields: flags, functions, decorations, input mode and status. The
    // test reads hints[1] as functions and hints[2] as decorations.
    ASSERT_EQ(XGetWindowProperty(display, window, motif, 0, 5, False, motif, &type, &format, &items,
                                 &after, &data),
              Success);
    ASSERT_EQ(items, 5u);
    const auto* hints = reinterpret_cast<const unsigned long*>(data);
    constexpr unsigned long resize = 2, move = 4, minimise = 8, maximise = 16, close = 32;
    // Move, minimise and close are 4, 8 and 32, so the functions field must be exactly 44, with no
    // resize and no maximise.
    EXPECT_EQ(hints[1], move | minimise | close) << "functions";
    constexpr unsigned long resize_handles = 4, maximise_button = 64;
    EXPECT_EQ(hints[2] & (resize_handles | maximise_button), 0u) << "decorations";
    EXPECT_EQ(hints[1] & (resize | maximise), 0u);
    XFree(data);
}

TEST_F(X11Graph, EachPaletteColourShowsItsExactRgb)
{
    ASSERT_NE(window, None);
    // The corners are inclusive: the test squares run from x to x + 8, which gives the 9 by 9
    // areas read back below. Colour 15's squares start at x = 616 and end at 624, inside the
    // 800-pixel width.
    Graph::Rectangle(0, 700, 799, 760, 7, true);  // a grey ground, so black shows too
    for (std::uint32_t colour = 0; colour < 16; ++colour) {
        const std::uint32_t x = 16 + 40 * colour;
        Graph::Rectangle(x, 712, x + 8, 720, colour, true);
        // An index above 15 wraps round to its low four bits.
        Graph::Rectangle(x, 736, x + 8, 744, colour + 16, true);
    }
    for (std::uint32_t colour = 0; colour < 16; ++colour) {
        const int x = static_cast<int>(16 + 40 * colour);
        EXPECT_EQ(Read(x, 712, 9, 9), Solid(81, palette_rgb[colour])) << "colour " << colour;
        // Index colour + 16 must show the same RGB as colour.
        EXPECT_EQ(Read(x, 736, 9, 9), Solid(81, palette_rgb[colour])) << "colour " << colour + 16;
    }
}

TEST_F(X11Graph, ABlockIsOnScreenWhenRectangleReturns)
{
    ASSERT_NE(window, None);
    // A black 21 by 21 frame around the squares, so the pixels read just outside each square are
    // expected to be 0.
    Graph::Rectangle(100, 100, 120, 120, 0, true);
    for (std::uint32_t colour = 1; colour < 16; ++colour) {
        Graph::Rectangle(104, 104, 112, 112, colour, true);
        // Read at once by another client: no waiting, no second try.
        const auto picture = Read(103, 103, 11, 11);
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 11; ++x) {
                // Picture offsets 1 through 9 are program pixels 104 through 112, the inclusive
                // corners of the square.
                const bool inside = x >= 1 && x <= 9 && y >= 1 && y <= 9;
                ASSERT_EQ(picture[static_cast<std::size_t>(y * 11 + x)], inside ? palette_rgb[colour] : 0u)
                    << "colour " << colour << " at (" << 103 + x << ", " << 103 + y << ")";
            }
        }
    }
}

TEST_F(X11Graph, TheWindowShowsTheBackBufferAfterBeingCoveredWhilePainting)
{
    ASSERT_NE(window, None);
    Display* display = reader.get();
    // 900 * scale reaches past the window's far corner, (801, 817) times scale, so the window is
    // fully covered.
    const Window cover = CreateCover(display, 0, 0, 900 * scale, 900 * scale);

    std::atomic<bool> painting = true;
    // Draws 9 by 9 blocks. x is at most 8 * 96 = 768 and y at most 8 * 98 = 784, so every block
    // stays inside the 800 by 816 picture.
    std::thread painter([&painting] {
        for (std::uint32_t step = 0; painting; ++step) {
            const std::uint32_t x = 8 * (step * 37 % 97), y = 8 * (step * 11 % 99);
            Graph::Rectangle(x, y, x + 8, y + 8, step % 16, true);
        }
    });
    // Twenty rounds of covering and uncovering while painting goes on, so exposures arrive between
    // and during the paints.
    for (int round = 0; round < 20; ++round) {
        XMapRaised(display, cover);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        XUnmapWindow(display, cover);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Blocks painted while the window is covered show once it is uncovered.
    XMapRaised(display, cover);
    XSync(display, False);
    painting = false;
    painter.join();
    // Drawn while the cover is up and the painter has stopped, so this square can only appear once
    // the service repaints the exposed window.
    Graph::Rectangle(300, 300, 308, 308, 14, true);
    XUnmapWindow(display, cover);
    XSync(display, False);

    // Await retries because exposures are handled on the service's own thread; the whole window
    // must match the back buffer.
    EXPECT_TRUE(Await([] { return Read(0, 0, width, depth) == BackBufferRgb(); }))
        << "the window differs from the back buffer";
    EXPECT_EQ(Read(300, 300, 9, 9), Solid(81, palette_rgb[14]));
    XDestroyWindow(display, cover);
    XSync(display, False);
}

TEST_F(X11Graph, ACloseRequestChangesNothing)
{
    ASSERT_NE(window, None);
    Display* display = reader.get();
    Graph::Rectangle(200, 200, 208, 208, 5, true);
    // AwaitEventsHandled then proves the close request was handled before the test looks whether
    // anything changed.
    SendCloseRequest(display, window);
    ASSERT_TRUE(X11Testing::AwaitEventsHandled(display, window)) << "the close request was never handled";

    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(Read(200, 200, 9, 9), Solid(81, palette_rgb[5]));
    // Drawing must still reach the screen after the close request.
    Graph::Rectangle(220, 200, 228, 208, 6, true);
    EXPECT_EQ(Read(220, 200, 9, 9), Solid(81, palette_rgb[6]));
}

}  // namespace

// `--screen=WxHxD` runs the same tests on another kind of display, such as
// a palette-based one of depth 8; `--dpi=N --scale=S`, on a desktop of N DPI
// where the window must take the whole scale S.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Runs after InitGoogleTest, which has removed the gtest flags it knows from argv. These
    // values are read in SetUpTestSuite, inside RUN_ALL_TESTS. std::stoul throws if the value of
    // --scale= is not a number.
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        if (argument.starts_with("--screen="))
            screen_format = argument.substr(9);
        if (argument.starts_with("--dpi="))
            dpi = argument.substr(6);
        if (argument.starts_with("--scale="))
            scale = static_cast<unsigned>(std::stoul(argument.substr(8)));
    }
    const int result = RUN_ALL_TESTS();
    // The window's thread lives as long as this process and would take the
    // server's going away for a lost display: end here, and the server with us.
    std::fflush(stdout);
    // Static destructors do not run, so the server and the reader connection are never torn down
    // while the window's thread still uses the display.
    _exit(result);
}
