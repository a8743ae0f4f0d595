#pragma once
// A window shown at a whole scale, read back: each program pixel must be
// scale by scale device pixels of one colour. And the desktop's scale as a
// test sets it on its own X server, before the program connects.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace X11Testing {

// The program's picture, `width` by `height` program pixels, from the
// device's (`width` * `scale` by `height` * `scale`, row by row); nothing
// where some program pixel's device pixels differ.
inline std::optional<std::vector<std::uint32_t>> Unscaled(std::span<const std::uint32_t> device, unsigned width,
                                                          unsigned height, unsigned scale)
{
    const std::size_t device_width = std::size_t{width} * scale;
    if (device.size() != device_width * height * scale)
        return std::nullopt;
    std::vector<std::uint32_t> picture;
    picture.reserve(std::size_t{width} * height);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t colour = device[y * scale * device_width + x * scale];
            for (std::size_t dy = 0; dy < scale; ++dy)
                for (std::size_t dx = 0; dx < scale; ++dx)
                    if (device[(y * scale + dy) * device_width + x * scale + dx] != colour)
                        return std::nullopt;
            picture.push_back(colour);
        }
    return picture;
}

// Sets the root window's RESOURCE_MANAGER, as xrdb does: the resources a
// program reads when it connects.
inline void SetResources(Display* display, const std::string& resources)
{
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(display, False);
}

// Sets _NET_WORKAREA, as a window manager does: one desktop's x, y, width, height.
inline void SetWorkArea(Display* display, long x, long y, long width, long height)
{
    const long area[] = {x, y, width, height};
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
    XSync(display, False);
}

}  // namespace X11Testing
