// The window's thread: creates the window "Graph" and its back buffer, then
// repaints the window from the back buffer whenever the display asks for it.

#include "core/start_failures.h"
#include "notice.h"
#include "service.h"
#include "system_calls.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <span>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace X11Graph;

// _MOTIF_WM_HINTS: move, minimise and close; no maximise, no resizing.
struct MotifHints {
    unsigned long flags = 1 | 2;                // functions and decorations given
    unsigned long functions = 4 | 8 | 32;       // move, minimise, close
    unsigned long decorations = 2 | 8 | 16 | 32;  // border, title, menu, minimise
    long input_mode = 0;
    unsigned long status = 0;
};

[[noreturn]] void WindowNotCreated()
{
    StartFailures::FailWindow(Notice::Show);
}

void DescribeWindow(const Service& service, Display* display, Window window)
{
    XSizeHints size{};
    size.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize | PWinGravity;
    size.x = static_cast<int>(service.x);
    size.y = static_cast<int>(service.y);
    size.width = size.min_width = size.max_width = static_cast<int>(service.width * service.scale);
    size.height = size.min_height = size.max_height = static_cast<int>(service.depth * service.scale);
    size.win_gravity = NorthWestGravity;
    XSetWMNormalHints(display, window, &size);

    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display, window, &hints);

    char name[] = "diamond";
    char type[] = "Graph";
    XClassHint class_hint{name, type};
    XSetClassHint(display, window, &class_hint);

    XStoreName(display, window, "Graph");
    const unsigned char title[] = "Graph";
    XChangeProperty(display, window, service.net_wm_name, service.utf8_string, 8, PropModeReplace,
                    title, sizeof title - 1);

    // Which process on which machine the window belongs to, as desktops expect
    // of a program's window: they tie it to its program by these. A process
    // number names a process only on its machine, so it goes with the machine
    // or not at all.
    utsname system{};
    if (SystemCalls::DescribeSystem(system)) {
        XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(system.nodename),
                        static_cast<int>(strnlen(system.nodename, sizeof system.nodename)));
        const long process = getpid();
        XChangeProperty(display, window, service.net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&process), 1);
    }

    MotifHints motif;
    XChangeProperty(display, window, service.motif_wm_hints, service.motif_wm_hints, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&motif), 5);

    // Taking part in WM_DELETE_WINDOW keeps a window manager's Close from
    // killing the connection; the request itself is then ignored.
    Atom protocols[] = {service.wm_delete_window};
    XSetWMProtocols(display, window, protocols, 1);
}

Window CreateWindow(Service& service, Display* display)
{
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = service.pixel_of_colour[0];
    attributes.border_pixel = service.pixel_of_colour[0];
    attributes.event_mask = ExposureMask;
    attributes.cursor = XCreateFontCursor(display, XC_left_ptr);

    service.window_creation_failed = false;
    service.window_being_created = display;
    const Window window = XCreateWindow(
        display, RootWindow(display, screen), static_cast<int>(service.x), static_cast<int>(service.y),
        service.width * service.scale, service.depth * service.scale, 0, CopyFromParent, InputOutput,
        CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask | CWCursor, &attributes);
    DescribeWindow(service, display, window);
    XMapWindow(display, window);
    XSync(display, False);
    service.window_being_created = nullptr;
    return service.window_creation_failed ? None : window;
}

// Pixels such as the back buffer's as an image in the display's terms: 32
// bits a pixel in this machine's byte order; Xlib converts where the display
// differs.
XImage DescribeImage(std::span<std::uint32_t> pixels, std::uint32_t width, std::uint32_t height,
                     Display* display)
{
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    const int order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    XImage image{};
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(pixels.data());
    image.byte_order = order;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = order;
    image.bitmap_pad = 32;
    image.depth = DefaultDepth(display, DefaultScreen(display));
    image.bytes_per_line = image.width * 4;
    image.bits_per_pixel = 32;
    image.red_mask = visual->red_mask;
    image.green_mask = visual->green_mask;
    image.blue_mask = visual->blue_mask;
    return image;
}

// At a scale above 1 the window is repainted from the back buffer a band of
// rows at a time, each made here with every program pixel scale by scale
// device pixels: the back buffer stays one pixel a program pixel, and the
// band, about 256 KiB, bounds what a repaint needs beside it.
struct ScaledBand {
    std::vector<std::uint32_t> pixels;
    XImage image{};
    std::uint32_t rows = 0;
};

void MakeScaledBand(ScaledBand& band, const Service& service, Display* display)
{
    const std::uint32_t width = service.width * service.scale;
    band.rows = std::max<std::uint32_t>(1, 65536 / width);
    band.pixels.assign(std::size_t{width} * band.rows, 0);
    band.image = DescribeImage(band.pixels, width, band.rows, display);
}

// The exposed area of the window, repainted from the back buffer at the scale.
void RepaintScaled(const Service& service, Display* display, Window window, GC gc, ScaledBand& band,
                   const XExposeEvent& exposed)
{
    const std::uint32_t scale = service.scale;
    const std::uint32_t width = service.width * scale;
    const auto source = service.back_buffer->Pixels();  // NOLINT(bugprone-unchecked-optional-access)
    const auto left = static_cast<std::uint32_t>(exposed.x);
    const std::uint32_t right = std::min(width, left + static_cast<std::uint32_t>(exposed.width));
    const auto top = static_cast<std::uint32_t>(exposed.y);
    const std::uint32_t bottom =
        std::min(service.depth * scale, top + static_cast<std::uint32_t>(exposed.height));
    for (std::uint32_t band_top = top; band_top < bottom; band_top += band.rows) {
        const std::uint32_t rows = std::min(band.rows, bottom - band_top);
        for (std::uint32_t row = 0; row < rows; ++row) {
            const auto program_row = source.subspan(std::size_t{(band_top + row) / scale} * service.width,
                                                    service.width);
            const auto device_row = std::span(band.pixels).subspan(std::size_t{row} * width, width);
            for (std::uint32_t x = left; x < right;) {
                const std::uint32_t end = std::min(right, (x / scale + 1) * scale);
                std::fill(device_row.begin() + x, device_row.begin() + end, program_row[x / scale]);
                x = end;
            }
        }
        XPutImage(display, window, gc, &band.image, static_cast<int>(left), 0, static_cast<int>(left),
                  static_cast<int>(band_top), right - left, rows);
    }
}

}  // namespace

void X11Graph::RunWindowThread(Service& service)
{
    // This thread's own connection; it lives as long as the process.
    const DisplayConnection connection(SystemCalls::OpenWindowConnection());
    if (!connection)
        WindowNotCreated();
    Display* display = connection.get();
    service.window_connection = display;

    try {
        service.buffer_pixels.assign(std::size_t{service.width} * service.depth,
                                     static_cast<std::uint32_t>(service.pixel_of_colour[0]));
    } catch (const std::bad_alloc&) {
        WindowNotCreated();
    }
    XImage image = DescribeImage(service.buffer_pixels, service.width, service.depth, display);
    ScaledBand band;
    if (service.scale > 1) {
        try {
            MakeScaledBand(band, service, display);
        } catch (const std::bad_alloc&) {
            WindowNotCreated();
        }
    }
    const Window window = CreateWindow(service, display);
    if (window == None || XInitImage(&image) == 0 || (service.scale > 1 && XInitImage(&band.image) == 0))
        WindowNotCreated();
    const GC gc = XCreateGC(display, window, 0, nullptr);

    // NOLINTBEGIN(bugprone-unchecked-optional-access): Init makes both before this thread starts
    {
        std::lock_guard lock(*service.paint_lock);
        service.back_buffer.emplace(service.buffer_pixels, service.width, service.depth);
        service.window = window;
    }
    service.window_created->notify_one();

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        // The close button, the window manager's Close and Alt+F4 arrive as
        // WM_DELETE_WINDOW and change nothing; nothing else is selected but
        // exposure, and the window has no other business.
        if (event.type != Expose)
            continue;
        const XExposeEvent& exposed = event.xexpose;
        std::lock_guard lock(*service.paint_lock);
        if (service.scale == 1)
            XPutImage(display, window, gc, &image, exposed.x, exposed.y, exposed.x, exposed.y,
                      static_cast<unsigned>(exposed.width), static_cast<unsigned>(exposed.height));
        else
            RepaintScaled(service, display, window, gc, band, exposed);
        // Done before the lock is let go, so no later block can be overtaken.
        XSync(display, False);
    }
    // NOLINTEND(bugprone-unchecked-optional-access)
}
