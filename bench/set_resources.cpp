// Sets the root window's RESOURCE_MANAGER on the display of DISPLAY, as xrdb
// does, so that the runs see a desktop of a chosen scale:
//
//   set_resources 'Xft.dpi:	192'

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: set_resources RESOURCES\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("set_resources: no display\n", stderr);
        return 1;
    }
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(argv[1]), static_cast<int>(std::strlen(argv[1])));
    XCloseDisplay(display);
    return 0;
}
