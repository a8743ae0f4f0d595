#pragma once
// A private X server (Xvfb) for one test program, and what the tests read
// back from it through a client connection of their own.

#include "await.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace TestSupport {

class VirtualDisplay {
public:
    // Starts Xvfb on a free display number with one screen such as "1280x1024x24".
    explicit VirtualDisplay(const std::string& screen = "1280x1024x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& Name() const { return name_; }  // ":N", for DISPLAY
    pid_t ServerProcess() const { return server_; }

private:
    pid_t server_ = -1;
    std::string name_;
};

// A display name that no server answers, for as long as this lives: a TCP
// port of this machine that the system picked and the test holds without
// listening on it, so a connection to it is refused.
class UnservedDisplay {
public:
    UnservedDisplay();
    ~UnservedDisplay();
    UnservedDisplay(const UnservedDisplay&) = delete;
    UnservedDisplay& operator=(const UnservedDisplay&) = delete;

    const std::string& Name() const { return name_; }  // "127.0.0.1:N", for DISPLAY

private:
    int socket_ = -1;
    std::string name_;
};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using Connection = std::unique_ptr<Display, DisplayCloser>;

Connection Connect(const VirtualDisplay& display);

// The window whose WM_NAME is `name`, waiting for it to appear.
std::optional<Window> FindWindow(Display* display, std::string_view name,
                                 std::chrono::milliseconds patience = hang_bound);

// Waits until `window` is mapped with all its ancestors: only such a window
// can be read. A program names its window a moment before mapping it.
bool AwaitShown(Display* display, Window window);

// Every window whose WM_NAME is `name`, framed or not.
std::vector<Window> FindWindows(Display* display, std::string_view name);

// The window's pixels in the given area, as 0xRRGGBB, row by row.
std::vector<std::uint32_t> ReadRgb(Display* display, Window window, int x, int y, unsigned width,
                                   unsigned height);

// A window's text property such as WM_NAME, _NET_WM_NAME.
std::string ReadTextProperty(Display* display, Window window, const char* property);

// A plain white window, out of any window manager's hands, to lay over
// others and hide them when mapped.
Window CreateCover(Display* display, int x, int y, unsigned width, unsigned height);

// Asks the window to close the way a window manager's close button does:
// WM_DELETE_WINDOW in a WM_PROTOCOLS message.
void SendCloseRequest(Display* display, Window window);

// Position of the window's top-left corner on the root window.
struct Point {
    int x, y;
};
Point RootPosition(Display* display, Window window);

}  // namespace TestSupport
