#pragma once
// What the off-screen layer offers the start-up code of the off-screen tools
// (the preview, the icon): the picture that the graphics service keeps
// instead of a window, and the pauses of the timing service, which cost no
// time and tell how long each picture stands.

#include "core/backbuffer.h"

#include <cstdint>
#include <functional>

namespace Offscreen {

// Exit statuses of the off-screen tools besides Runtime::exit_normal.
inline constexpr int exit_failure = 1;  // nothing or not all was written
inline constexpr int exit_usage = 2;    // the arguments were not understood

// The drawing area as painted so far; null until Init has succeeded.
const BackBuffer* Picture();

// Called at the start of every pause longer than 0 ms, with its length.
using PauseHandler = std::function<void(std::uint32_t milliseconds)>;
void OnPause(PauseHandler handler);

}  // namespace Offscreen
