// The graphics window service over Xlib: Init and Rectangle, on the
// program's thread.

#include "services/Graph.h"
#include "core/palette.h"
#include "platform/posix/files.h"
#include "services/runtime.h"
#include "core/start_failures.h"
#include "notice.h"
#include "scale.h"
#include "service.h"
#include "system_calls.h"

#include <X11/Xutil.h>

#include <atomic>
#include <bit>
#include <csignal>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace X11Graph {

Service& TheService()
{
    // Never destroyed: the window's thread may use it up to the last instant.
    static Service* const service = std::make_unique<Service>().release();
    return *service;
}

void DisplayFailed(const char* what)
{
    // Both threads notice a lost display; one reports it and ends the process.
    static std::atomic_flag reported;
    if (reported.test_and_set()) {
        for (;;)
            pause();
    }
    for (const std::string_view part : {std::string_view("Graph: "), std::string_view(what), std::string_view("\r\n")})
        Posix::WriteAll(STDERR_FILENO, part);
    Runtime::EndProcess(Runtime::exit_fatal);
}

}  // namespace X11Graph

namespace {

using namespace X11Graph;

int OnXError(Display* display, XErrorEvent* error)
{
    Service& service = TheService();
    if (display == service.window_being_created.load()) {
        service.window_creation_failed = true;
        return 0;
    }
    // Errors of other connections in this process, such as a notice's, are theirs.
    if (display != service.painter_connection.load() && display != service.window_connection.load())
        return 0;
    char text[128];
    XGetErrorText(display, error->error_code, text, sizeof text);
    DisplayFailed(text);
}

int OnXConnectionLost(Display*)
{
    DisplayFailed("the connection to the display was lost");
}

// Scales an 8-bit channel to the bits of `mask`.
unsigned long Channel(std::uint8_t value, unsigned long mask)
{
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    return ((value * top + 127) / 255) << shift;
}

// The pixel value of each palette colour: exact on a true-colour display,
// allocated in the colormap on a palette-based one, and whatever the
// display can give where it has fewer colours.
void ChoosePixels(Service& service, Display* display)
{
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    for (std::uint32_t index = 0; index < Palette::size; ++index) {
        const std::uint32_t rgb = Palette::rgb[index];
        if (visual->c_class == TrueColor || visual->c_class == DirectColor) {
            service.pixel_of_colour[index] = Channel(Palette::Red(rgb), visual->red_mask) |
                                             Channel(Palette::Green(rgb), visual->green_mask) |
                                             Channel(Palette::Blue(rgb), visual->blue_mask);
            continue;
        }
        XColor colour = ColourRequest(rgb);
        if (XAllocColor(display, DefaultColormap(display, screen), &colour) != 0)
            service.pixel_of_colour[index] = colour.pixel;
        else
            service.pixel_of_colour[index] = index == 0 ? BlackPixel(display, screen)
                                                        : WhitePixel(display, screen);
    }
}

bool InternAtoms(Service& service, Display* display)
{
    char* names[] = {const_cast<char*>("WM_PROTOCOLS"), const_cast<char*>("WM_DELETE_WINDOW"),
                     const_cast<char*>("_MOTIF_WM_HINTS"), const_cast<char*>("_NET_WM_NAME"),
                     const_cast<char*>("UTF8_STRING"), const_cast<char*>("_NET_WM_PID")};
    Atom atoms[std::size(names)];
    if (SystemCalls::InternAtoms(display, names, std::size(names), atoms) == 0)
        return false;
    service.wm_protocols = atoms[0];
    service.wm_delete_window = atoms[1];
    service.motif_wm_hints = atoms[2];
    service.net_wm_name = atoms[3];
    service.utf8_string = atoms[4];
    service.net_wm_pid = atoms[5];
    return true;
}

// Starts the window's thread with every signal blocked, so breaks from the
// console are always handled on the program's thread, which then paints no more.
void StartWindowThread(Service& service)
{
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        SystemCalls::StartThread(RunWindowThread, service).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

bool Graph::Init(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t depth)
{
    Service& service = TheService();
    if (service.ready)
        return true;
    // The X protocol carries sizes and positions in 16 bits.
    if (width == 0 || depth == 0 || width > 32767 || depth > 32767 || x > 32767 || y > 32767)
        return false;

    service.painter.reset(XOpenDisplay(nullptr));
    if (!service.painter)
        return false;
    Display* display = service.painter.get();
    service.painter_connection = display;
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXConnectionLost);

    using StartFailures::Step;
    if (!InternAtoms(service, display))
        StartFailures::Fail(Step::window_type, Notice::Show);
    service.x = x;
    service.y = y;
    service.width = width;
    service.depth = depth;
    service.scale = ChooseScale(display, {width, depth}, {x, y});
    ChoosePixels(service, display);

    const auto give_up = [&service](Step step) {
        StartFailures::Fail(step, Notice::Show);
        service.painter_connection = nullptr;
        service.painter.reset();
        return false;
    };
    try {
        SystemCalls::MakeEvent(service.window_created);
    } catch (const std::system_error&) {
        return give_up(Step::event);
    }
    try {
        SystemCalls::MakeLock(service.paint_lock);
    } catch (const std::system_error&) {
        return give_up(Step::lock);
    }
    try {
        StartWindowThread(service);
    } catch (const std::system_error&) {
        return give_up(Step::thread);
    }

    // NOLINTBEGIN(bugprone-unchecked-optional-access): both made above
    std::unique_lock lock(*service.paint_lock);
    service.window_created->wait(lock, [&service] { return service.window != None; });
    // NOLINTEND(bugprone-unchecked-optional-access)

    service.painter_gc = XCreateGC(display, service.window, 0, nullptr);
    XSetForeground(display, service.painter_gc, service.pixel_of_colour[0]);
    XFillRectangle(display, service.window, service.painter_gc, 0, 0, service.width * service.scale,
                   service.depth * service.scale);
    XSync(display, False);
    service.ready = true;
    return true;
}

void Graph::Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                      std::uint32_t colour, bool fill)
{
    Service& service = TheService();
    if (!service.ready)
        return;
    const Strokes strokes = RectangleStrokes(x1, y1, x2, y2, fill, service.width, service.depth);
    if (strokes.count == 0)
        return;
    const unsigned long pixel = service.pixel_of_colour[Palette::Entry(colour)];
    Display* display = service.painter.get();
    const std::uint32_t scale = service.scale;

    // NOLINTBEGIN(bugprone-unchecked-optional-access): made before ready is set
    std::lock_guard lock(*service.paint_lock);
    XSetForeground(display, service.painter_gc, pixel);
    for (const Area& area : strokes) {
        service.back_buffer->Fill(area, static_cast<std::uint32_t>(pixel));
        XFillRectangle(display, service.window, service.painter_gc, static_cast<int>(area.left * scale),
                       static_cast<int>(area.top * scale), area.Width() * scale, area.Height() * scale);
    }
    // NOLINTEND(bugprone-unchecked-optional-access)
    // One round trip: the square is on screen before the call returns.
    XSync(display, False);
}
