#include "scale.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

struct DatabaseCloser {
    void operator()(XrmDatabase database) const { XrmDestroyDatabase(database); }
};
using Database = std::unique_ptr<std::remove_pointer_t<XrmDatabase>, DatabaseCloser>;

struct PropertyCloser {
    void operator()(unsigned char* data) const { XFree(data); }
};

// A 32-bit property of the root window as the longs Xlib gives it; empty
// where it is absent or of another type.
std::vector<long> RootCardinals(Display* display, const char* name)
{
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) != Success)
        return {};
    const std::unique_ptr<unsigned char, PropertyCloser> owned(data);
    if (data == nullptr || type != XA_CARDINAL || format != 32)
        return {};
    const auto* values = reinterpret_cast<const long*>(data);
    return {values, values + count};
}

}  // namespace

double X11Graph::ResourceScale(Display* display)
{
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr)
        return 0;
    XrmInitialize();
    const Database database(XrmGetStringDatabase(resources));
    char* type = nullptr;
    XrmValue value{};
    if (!database || XrmGetResource(database.get(), "Xft.dpi", "Xft.Dpi", &type, &value) == False ||
        value.addr == nullptr)
        return 0;
    std::string_view text(value.addr);
    text.remove_suffix(text.size() - std::min(text.size(), text.find_last_not_of(" \t") + 1));
    double dpi = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), dpi);
    if (error != std::errc() || end != text.data() + text.size())
        return 0;
    return dpi / 96;
}

DisplayScale::Size X11Graph::WorkArea(Display* display)
{
    // The protocol's coordinates are 16-bit: no window reaches past them.
    constexpr long protocol_limit = 32767;
    const int screen = DefaultScreen(display);
    long width = std::min<long>(DisplayWidth(display, screen), protocol_limit);
    long height = std::min<long>(DisplayHeight(display, screen), protocol_limit);
    // x, y, width and height for each desktop.
    const std::vector<long> areas = RootCardinals(display, "_NET_WORKAREA");
    const std::vector<long> desktop = RootCardinals(display, "_NET_CURRENT_DESKTOP");
    std::size_t at = desktop.empty() ? 0 : static_cast<std::size_t>(desktop.front());
    if (areas.size() < 4 * (at + 1))
        at = 0;
    if (areas.size() >= 4 * (at + 1) && areas[4 * at + 2] > 0 && areas[4 * at + 3] > 0) {
        width = std::min(width, areas[4 * at + 2]);
        height = std::min(height, areas[4 * at + 3]);
    }
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

std::uint32_t X11Graph::ChooseScale(Display* display, DisplayScale::Size inside, DisplayScale::Size corner)
{
    // A window manager's frame is known only once it frames the window: the
    // fit counts the inside and the gap the corner leaves before it.
    return DisplayScale::Choose(ResourceScale(display), inside, corner, WorkArea(display));
}
