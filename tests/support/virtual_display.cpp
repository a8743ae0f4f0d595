/*
 * Starts Xvfb in a child process and learns its display number through a pipe handed over with
 * -displayfd. It also reserves a loopback TCP display that no server answers, by binding a port
 * without listening on it. The Xlib helpers run over a connection from Connect, whose error
 * handler lets requests about vanished windows fail quietly instead of ending the test. FindWindow
 * polls FindWindows, a depth-first walk of the tree from the root, through Await. ReadRgb turns
 * server pixels into 0xRRGGBB by the visual's masks or by colormap lookups.
 */
#include "virtual_display.h"

#include <X11/Xutil.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

VirtualDisplay::VirtualDisplay(const std::string& screen)
{
    int ready[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t test_program = getpid();
    server_ = fork();
    if (server_ == 0) {
        // The server goes with the test program, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test program ended between fork and prctl, the death signal can no longer fire,
        // so the child leaves rather than outlive it.
        if (getppid() != test_program)
            _exit(127);
        close(ready[0]);
        // Quiet: it reports every display number it finds taken on its way.
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        const std::string fd = std::to_string(ready[1]);
        // The descriptor number is passed as text and is still open after exec, since the pipe has
        // no close-on-exec flag; -noreset keeps the server from resetting when its last client
        // leaves.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent drops its write end so the read below sees end of file if exec fails or Xvfb
    // exits, rather than blocking forever.
    close(ready[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c;
    // Byte by byte up to the newline: "99\n" gives the name ":99".
    while (read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    // A failed fork lands here too: with no child holding the write end, the read ends at once and
    // the number stays empty.
    if (server_ < 0 || number.empty())
        throw std::runtime_error("Xvfb did not start (is it installed?)");
    name_ = ":" + number;
}

UnservedDisplay::UnservedDisplay()
{
    // X's TCP displays are ports 6000 and up; the system picks among higher ones.
    constexpr int first_display_port = 6000;
    // sin_port stays 0 from value-initialisation, so bind lets the system pick a free port.
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ntohs(address.sin_port) < first_display_port)
        throw std::runtime_error("no port for a display that no server answers");
    name_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port) - first_display_port);
}

UnservedDisplay::~UnservedDisplay()
{
    if (socket_ >= 0)
        close(socket_);
}

VirtualDisplay::~VirtualDisplay()
{
    if (server_ > 0) {
        // waitpid reaps the server so no zombie outlives the display.
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

namespace {

// Windows come and go under the tests' feet (a program's, a window manager's):
// a request about one that has just gone fails, and the caller sees it fail.
int IgnoreError(Display*, XErrorEvent*)
{
    // Returning 0 lets Xlib go on, and the failing call's own status reports the failure.
    return 0;
}

}  // namespace

Connection Connect(const VirtualDisplay& display)
{
    // The handler is process-wide and is set before opening, so it covers this connection and
    // every other one.
    XSetErrorHandler(IgnoreError);
    Connection connection(XOpenDisplay(display.Name().c_str()));
    if (!connection)
        throw std::runtime_error("cannot connect to " + display.Name());
    return connection;
}

namespace {

// Adds `window` and its descendants named `name`: a window manager puts
// top-level windows inside frames of its own.
void CollectNamed(Display* display, Window window, std::string_view name, std::vector<Window>& found)
{
    // The name is checked before descending, so a frame and the window inside it can both match,
    // the outer one first.
    if (ReadTextProperty(display, window, "WM_NAME") == name)
        found.push_back(window);
    Window root, parent;
    Window* children = nullptr;
    unsigned count = 0;
    // A window gone since its parent was listed makes XQueryTree fail, and that branch is skipped.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned at = 0; at < count; ++at)
        CollectNamed(display, children[at], name, found);
    if (children)
        XFree(children);
}

}  // namespace

std::vector<Window> FindWindows(Display* display, std::string_view name)
{
    std::vector<Window> found;
    CollectNamed(display, DefaultRootWindow(display), name, found);
    return found;
}

std::optional<Window> FindWindow(Display* display, std::string_view name,
                                 std::chrono::milliseconds patience)
{
    std::optional<Window> found;
    Await([&] {
        // Each attempt walks the whole tree again, and the first match in depth-first order from
        // the root wins.
        const auto named = FindWindows(display, name);
        if (!named.empty())
            found = named.front();
        return found.has_value();
    }, patience);
    return found;
}

bool AwaitShown(Display* display, Window window)
{
    return Await([&] {
        XWindowAttributes attributes{};
        // IsViewable holds only when the window and every ancestor are mapped.
        return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    });
}

std::vector<std::uint32_t> ReadRgb(Display* display, Window window, int x, int y, unsigned width,
                                   unsigned height)
{
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
    if (!image)
        throw std::runtime_error("XGetImage failed");
    const Visual* visual = attributes.visual;
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        // Shifts down to the mask's lowest bit and scales to 0..255. With a mask of 0xF800 the
        // shift is 11 and top is 31, so a field of 16 gives 16*255/31 = 131.
        const int shift = __builtin_ctzl(mask);
        const unsigned long top = mask >> shift;
        return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / top);
    };
    // Caches each distinct pixel's colour, so the server is asked once per pixel value.
    std::map<unsigned long, std::uint32_t> palette_colours;  // for colormapped visuals
    std::vector<std::uint32_t> rgb;
    rgb.reserve(std::size_t{width} * height);
    for (unsigned row = 0; row < height; ++row) {
        for (unsigned column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, static_cast<int>(column), static_cast<int>(row));
            if (visual->c_class == TrueColor || visual->c_class == DirectColor) {
                rgb.push_back(channel(pixel, visual->red_mask) << 16 |
                              channel(pixel, visual->green_mask) << 8 |
                              channel(pixel, visual->blue_mask));
                continue;
            }
            auto known = palette_colours.find(pixel);
            if (known == palette_colours.end()) {
                XColor colour{};
                colour.pixel = pixel;
                XQueryColor(display, attributes.colormap, &colour);
                // XColor channels are 16-bit, so 0xFFFF becomes 0xFF.
                const auto high_byte = [](unsigned short value) { return std::uint32_t{value} >> 8; };
                const std::uint32_t value = high_byte(colour.red) << 16 | high_byte(colour.green) << 8 |
                                            high_byte(colour.blue);
                known = palette_colours.emplace(pixel, value).first;
            }
            rgb.push_back(known->second);
        }
    }
    XDestroyImage(image);
    return rgb;
}

std::string ReadTextProperty(Display* display, Window window, const char* property)
{
    XTextProperty text{};
    // With False, XInternAtom creates a missing atom; an absent property yields the same empty
    // string as an empty value.
    if (XGetTextProperty(display, window, &text, XInternAtom(display, property, False)) == 0)
        return {};
    // Copied by nitems, not up to a terminator.
    std::string value(reinterpret_cast<const char*>(text.value), text.nitems);
    XFree(text.value);
    return value;
}

Window CreateCover(Display* display, int x, int y, unsigned width, unsigned height)
{
    XSetWindowAttributes attributes{};
    // Override-redirect keeps a window manager from framing, moving or restacking the cover.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    return XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                         InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
}

void SendCloseRequest(Display* display, Window window)
{
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    request.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the event goes to the window's own client; XSync waits until the
    // server has handled the request.
    XSendEvent(display, window, False, NoEventMask, &request);
    XSync(display, False);
}

Point RootPosition(Display* display, Window window)
{
    int x = 0, y = 0;
    Window child;
    // Translating the origin through every ancestor up to the root includes any frame's offset.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

}  // namespace TestSupport
