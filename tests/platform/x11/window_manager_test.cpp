// The whole program in this process, its window under a real window manager
// (openbox) on a private X server, and a user's hands on that window while
// the animation runs: what is shown must always settle to the back buffer,
// and the run must end on its own.

// Before Xlib, whose macro None clashes with a name inside it.
#include <gtest/gtest.h>

#include "animation.h"
#include "await.h"
#include "events_handled.h"
#include "process.h"
#include "temporary_directory.h"
#include "services/runtime.h"
#include "virtual_display.h"
#include "platform/x11/testing_hook.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

using namespace TestSupport;
using namespace std::chrono_literals;

std::unique_ptr<VirtualDisplay> server;
std::unique_ptr<Process> window_manager;
// openbox writes its log under its home: one of its own, gone with the test.
std::unique_ptr<TemporaryDirectory> window_manager_home;
Connection user;  // the test's own connection: the user's hands and eyes
Window window = None;
std::thread program;
std::atomic<bool> program_ended = false;
std::chrono::steady_clock::time_point program_started;
std::chrono::duration<double> program_time{};

Atom Intern(const char* name)
{
    return XInternAtom(user.get(), name, False);
}

std::vector<Atom> AtomList(Window target, const char* property)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(user.get(), target, Intern(property), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success && data) {
        const auto* values = reinterpret_cast<const Atom*>(data);
        atoms.assign(values, values + count);
        XFree(data);
    }
    return atoms;
}

Window ParentOf(Window child)
{
    Window root, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(user.get(), child, &root, &parent, &children, &count);
    if (children)
        XFree(children);
    return parent;
}

// The window manager is at work once it frames a window that asks to be
// shown (one shown before it started, it frames as it starts).
bool WindowManagerFrames()
{
    Display* display = user.get();
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(display, probe);
    XSync(display, False);
    const bool framed = Await([probe] { return ParentOf(probe) != DefaultRootWindow(user.get()); });
    XDestroyWindow(display, probe);
    XSync(display, False);
    return framed;
}

// The window manager's frame: the ancestor of the window just below the root.
Window Frame()
{
    Window current = window;
    while (ParentOf(current) != DefaultRootWindow(user.get()))
        current = ParentOf(current);
    return current;
}

int MapState()
{
    XWindowAttributes attributes;
    XGetWindowAttributes(user.get(), window, &attributes);
    return attributes.map_state;
}


// A message to the root window, the way pagers and the window manager's own
// tools ask it for things.
void AskWindowManager(const char* message, long a, long b = 0, long c = 0)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Intern(message);
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    XSendEvent(user.get(), DefaultRootWindow(user.get()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(user.get(), False);
}

bool HasState(const char* state)
{
    const auto states = AtomList(window, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), Intern(state)) != states.end();
}

// Proof that the window manager has handled every request and key sent to it
// before: it handles them in order, and one more, a state it is asked to
// set on the window and then to take off again, shows when it has.
bool WindowManagerHandledAll()
{
    AskWindowManager("_NET_WM_STATE", 1, static_cast<long>(Intern("_NET_WM_STATE_ABOVE")));
    if (!Await([] { return HasState("_NET_WM_STATE_ABOVE"); }))
        return false;
    AskWindowManager("_NET_WM_STATE", 0, static_cast<long>(Intern("_NET_WM_STATE_ABOVE")));
    return Await([] { return !HasState("_NET_WM_STATE_ABOVE"); });
}

Window ActiveWindow()
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Window active = None;
    if (XGetWindowProperty(user.get(), DefaultRootWindow(user.get()), Intern("_NET_ACTIVE_WINDOW"), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success && data) {
        if (count == 1)
            active = *reinterpret_cast<const Window*>(data);
        XFree(data);
    }
    return active;
}

// The back buffer now, for telling when a block has been painted since: the
// middle pixel of each place a block can take, which only that block covers.
// (Few pixels: the program waits for the lock while they are read.)
std::vector<std::uint32_t> BackBufferNow()
{
    std::vector<std::uint32_t> middles;
    X11Graph::Testing::WhilePaintingHeld([&middles](const X11Graph::Testing::Held& held) {
        for (std::size_t y = 4; y < held.depth; y += 8)
            for (std::size_t x = 4; x < held.width; x += 8)
                middles.push_back(held.pixels[y * held.width + x]);
    });
    return middles;
}

// Waits until the program has painted a block since `before`, or has ended.
bool AwaitABlockSince(const std::vector<std::uint32_t>& before)
{
    return Await([&before] { return program_ended || BackBufferNow() != before; });
}

void Minimise()
{
    XIconifyWindow(user.get(), window, DefaultScreen(user.get()));
    XSync(user.get(), False);
}

void Restore()
{
    AskWindowManager("_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

void PressKeys(std::initializer_list<KeySym> keys)
{
    for (KeySym key : keys)
        XTestFakeKeyEvent(user.get(), XKeysymToKeycode(user.get(), key), True, CurrentTime);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
        XTestFakeKeyEvent(user.get(), XKeysymToKeycode(user.get(), *key), False, CurrentTime);
    XSync(user.get(), False);
}

void ClickInside(int x, int y)
{
    const Point corner = RootPosition(user.get(), window);
    XTestFakeMotionEvent(user.get(), DefaultScreen(user.get()), corner.x + x, corner.y + y, CurrentTime);
    XTestFakeButtonEvent(user.get(), Button1, True, CurrentTime);
    XTestFakeButtonEvent(user.get(), Button1, False, CurrentTime);
    XSync(user.get(), False);
}

// Whether the window, once what it was asked to show has been shown, is the
// back buffer pixel for pixel. Both are read while painting is held off, so
// not too often: the program waits meanwhile.
bool ShowsTheBackBuffer()
{
    return Await([] {
        bool same = false;
        X11Graph::Testing::WhilePaintingHeld([&same](const X11Graph::Testing::Held& held) {
            // Held still while looked at. While the window manager animates a
            // minimise or restore the frame shrinks and moves, and the window
            // cannot be read whole: that is no answer yet.
            XGrabServer(user.get());
            XImage* shown = MapState() == IsViewable ? XGetImage(user.get(), window, 0, 0, held.width,
                                                                 held.depth, AllPlanes, ZPixmap)
                                                     : nullptr;
            XUngrabServer(user.get());
            XSync(user.get(), False);
            if (shown == nullptr)
                return;
            // The window's pixel values are the back buffer's, each one of the
            // palette's (whose colours the X11 window's own tests check).
            const auto pixels = held.pixels;
            const auto& palette = held.pixel_of_colour;
            same = true;
            for (std::size_t at = 0; at < pixels.size() && same; ++at)
                same = XGetPixel(shown, static_cast<int>(at % held.width), static_cast<int>(at / held.width)) ==
                           pixels[at] &&
                       ((at > 0 && pixels[at] == pixels[at - 1]) ||
                        std::find(palette.begin(), palette.end(), pixels[at]) != palette.end());
            XDestroyImage(shown);
        });
        return same;
    }, hang_bound, 100ms);
}

class UnderAWindowManager : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<VirtualDisplay>();
        setenv("DISPLAY", server->Name().c_str(), 1);
        user = Connect(*server);
        ProcessOptions options;
        window_manager_home = std::make_unique<TemporaryDirectory>("diamond-openbox");
        options.environment = {"DISPLAY=" + server->Name(), "HOME=" + window_manager_home->Path().string()};
        window_manager = std::make_unique<Process>(std::vector<std::string>{OPENBOX, "--sm-disable"}, options);
        ASSERT_TRUE(WindowManagerFrames()) << "openbox did not start";

        program_started = std::chrono::steady_clock::now();
        program = std::thread([] {
            RunProgram();
            program_time = std::chrono::steady_clock::now() - program_started;
            program_ended = true;
        });
        window = FindWindow(user.get(), "Graph").value_or(None);
        ASSERT_NE(window, None);
        ASSERT_TRUE(Await([] { return MapState() == IsViewable; }));
    }
};

TEST_F(UnderAWindowManager, TheFrameStandsAtTheRequestedCornerAroundTheDrawingArea)
{
    ASSERT_NE(window, None);
    XWindowAttributes frame;
    XGetWindowAttributes(user.get(), Frame(), &frame);
    EXPECT_NE(Frame(), window) << "the window manager framed the window";
    EXPECT_EQ(frame.x, 1);
    EXPECT_EQ(frame.y, 1);
    XWindowAttributes inside;
    XGetWindowAttributes(user.get(), window, &inside);
    EXPECT_EQ(inside.width, 800);
    EXPECT_EQ(inside.height, 816);
}

TEST_F(UnderAWindowManager, OffersCloseAndMinimiseButNeitherMaximiseNorResize)
{
    ASSERT_NE(window, None);
    const auto allowed = AtomList(window, "_NET_WM_ALLOWED_ACTIONS");
    const auto has = [&allowed](const char* action) {
        return std::find(allowed.begin(), allowed.end(), Intern(action)) != allowed.end();
    };
    EXPECT_TRUE(has("_NET_WM_ACTION_CLOSE"));
    EXPECT_TRUE(has("_NET_WM_ACTION_MINIMIZE"));
    EXPECT_TRUE(has("_NET_WM_ACTION_MOVE"));
    EXPECT_FALSE(has("_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(has("_NET_WM_ACTION_MAXIMIZE_VERT"));
    EXPECT_FALSE(has("_NET_WM_ACTION_RESIZE"));

    // Asked all the same, the window manager keeps the size.
    AskWindowManager("_NET_WM_STATE", 1, static_cast<long>(Intern("_NET_WM_STATE_MAXIMIZED_VERT")),
                     static_cast<long>(Intern("_NET_WM_STATE_MAXIMIZED_HORZ")));
    ASSERT_TRUE(WindowManagerHandledAll());
    XWindowAttributes inside;
    XGetWindowAttributes(user.get(), window, &inside);
    EXPECT_EQ(inside.width, 800);
    EXPECT_EQ(inside.height, 816);
}

TEST_F(UnderAWindowManager, CloseRequestsAndAltF4ChangeNothing)
{
    ASSERT_NE(window, None);
    AskWindowManager("_NET_CLOSE_WINDOW", CurrentTime, 2);
    Restore();  // focus, for the key
    ASSERT_TRUE(Await([] { return ActiveWindow() == window; })) << "the window never had the focus";
    PressKeys({XK_Alt_L, XK_F4});
    // The window manager has sent the window its close requests, and the
    // window's thread has handled them.
    ASSERT_TRUE(WindowManagerHandledAll());
    ASSERT_TRUE(X11Testing::AwaitEventsHandled(user.get(), window)) << "the close requests were never handled";
    EXPECT_EQ(FindWindows(user.get(), "Graph").size(), 1u);
    EXPECT_EQ(MapState(), IsViewable);
    EXPECT_FALSE(program_ended);
    EXPECT_TRUE(ShowsTheBackBuffer());
}

TEST_F(UnderAWindowManager, RestoredFromMinimisedItShowsEveryBlockPaintedMeanwhile)
{
    ASSERT_NE(window, None);
    Minimise();
    ASSERT_TRUE(Await([] { return MapState() != IsViewable; })) << "the window did not minimise";
    ASSERT_TRUE(AwaitABlockSince(BackBufferNow()));
    ASSERT_FALSE(program_ended) << "the run ended before a block was painted while minimised";
    Restore();
    ASSERT_TRUE(Await([] { return MapState() == IsViewable; })) << "the window was not restored";
    EXPECT_TRUE(ShowsTheBackBuffer());
}

TEST_F(UnderAWindowManager, AUsersHandsDisturbNothingAndTheRunEndsOnItsOwn)
{
    ASSERT_NE(window, None);
    Display* display = user.get();
    const Window cover = CreateCover(display, 100, 100, 500, 500);
    int actions = 0;
    const auto settled = [&actions](const char* what) {
        ++actions;
        EXPECT_TRUE(ShowsTheBackBuffer()) << "after " << what;
    };
    // Each action lasts until the program has painted a block meanwhile.
    while (!program_ended) {
        XMapRaised(display, cover);
        XSync(display, False);
        AwaitABlockSince(BackBufferNow());
        XUnmapWindow(display, cover);
        XSync(display, False);
        settled("covering and uncovering");

        Minimise();
        EXPECT_TRUE(Await([] { return MapState() != IsViewable; })) << "the window did not minimise";
        AwaitABlockSince(BackBufferNow());
        Restore();
        EXPECT_TRUE(Await([] { return MapState() == IsViewable; })) << "the window was not restored";
        settled("minimising and restoring");

        XMoveWindow(display, window, 150, 90);
        XSync(display, False);
        AwaitABlockSince(BackBufferNow());
        XMoveWindow(display, window, 1, 1);
        XSync(display, False);
        settled("moving");

        if (program_ended)
            break;
        ClickInside(400, 400);
        PressKeys({XK_a});
        PressKeys({XK_Return});
        PressKeys({XK_Escape});
        AskWindowManager("_NET_CLOSE_WINDOW", CurrentTime, 2);
        PressKeys({XK_Alt_L, XK_F4});
        EXPECT_TRUE(WindowManagerHandledAll());
        EXPECT_TRUE(X11Testing::AwaitEventsHandled(display, window)) << "the close requests were never handled";
        settled("clicks, keys and close requests");
    }
    program.join();  // the run ends on its own, or the test times out
    std::printf("%d actions; the run took %.2f s\n", actions, program_time.count());
    EXPECT_GE(program_time.count(), AnimationTesting::least_run_time.count()) << "seconds: shorter than its pauses";
    // At least two rounds of every kind of action fell inside the run.
    EXPECT_GE(actions, 8);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The window's thread lives as long as this process: end here, and the
    // server and window manager with us.
    std::fflush(stdout);
    if (program.joinable())
        program.detach();
    window_manager.reset();
    window_manager_home.reset();
    _exit(result);
}
