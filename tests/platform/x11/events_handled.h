#pragma once
// Proof that the window's thread of the X11 graphics service in this process
// has handled every event that reached its window before: a close request,
// say, before the test looks whether it changed anything.

#include "await.h"
#include "platform/x11/testing_hook.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>


namespace X11Testing {

// The window's pixel at its top-left corner as the X server holds it.
inline unsigned long CornerPixel(Display* display, Window window)
{
    XImage* image = XGetImage(display, window, 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return ~0UL;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel;
}

// Spoils the window's corner pixel behind the service's back, then sends the
// window an exposure of it, which comes after every event sent before; the
// service mends the pixel from its back buffer only by handling that one.
// Gives whether it did.
inline bool AwaitEventsHandled(Display* display, Window window)
{
    using X11Graph::Testing::Held;
    X11Graph::Testing::WhilePaintingHeld([&](const Held& held) {
        const unsigned long wanted = held.pixels[0];
        const auto& colours = held.pixel_of_colour;
        const GC gc = XCreateGC(display, window, 0, nullptr);
        XSetForeground(display, gc, colours[wanted == colours[0] ? 15 : 0]);
        XDrawPoint(display, window, gc, 0, 0);
        XFreeGC(display, gc);
        XEvent exposure{};
        exposure.xexpose.type = Expose;
        exposure.xexpose.window = window;
        exposure.xexpose.width = 1;
        exposure.xexpose.height = 1;
        XSendEvent(display, window, False, ExposureMask, &exposure);
        XSync(display, False);
    });
    return TestSupport::Await([&] {
        bool mended = false;
        X11Graph::Testing::WhilePaintingHeld(
            [&](const Held& held) { mended = CornerPixel(display, window) == held.pixels[0]; });
        return mended;
    });
}

}  // namespace X11Testing
