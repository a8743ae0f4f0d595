#pragma once
// The scale at which this layer shows its windows: the desktop's own, as it
// tells X programs through the Xft.dpi resource, fitted to the work area.

#include "core/display_scale.h"

#include <X11/Xlib.h>

#include <cstdint>

namespace X11Graph {

// The Xft.dpi resource of the root window's RESOURCE_MANAGER as a scale
// (96 DPI is 1); 0, which counts as 1, where it is absent or not a number.
double ResourceScale(Display* display);

// Where windows may go: the current desktop's _NET_WORKAREA where the window
// manager sets it, else the whole screen.
DisplayScale::Size WorkArea(Display* display);

// The whole scale for a window of `inside` pixels whose corner lies at
// `corner` on this display.
std::uint32_t ChooseScale(Display* display, DisplayScale::Size inside, DisplayScale::Size corner);

}  // namespace X11Graph
