#pragma once
// What the two threads of the Win32 graphics service share.
//
// The program's thread paints the back buffer and the window itself, under
// `paint_lock`; the window's thread repaints the window from the back buffer
// under the same lock, so after every repaint the window shows exactly the
// back buffer and a block is never half overtaken by a repaint.

#include "core/backbuffer.h"
#include "handles.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace Win32Graph {

inline constexpr const wchar_t* window_class = L"Graph";
inline constexpr const wchar_t* window_title = L"Graph";

struct Service {
    // Fixed by Init before the window's thread starts.
    std::uint32_t x = 0, y = 0, width = 0, depth = 0;
    std::optional<Win32::Palette> palette;  // only where the display is palette-based
    std::array<Win32::Brush, 16> brushes;   // palette index -> brush for the window

    Win32::Handle window_created;  // set by the window's thread once `window` exists
    Win32::Handle paint_lock;
    Win32::Handle window_thread;
    DWORD window_thread_id = 0;
    Win32::Handle leaving;  // set when the window's thread is to end: the process ends
    // Set by the program's thread when it has painted and `painted_unshown`
    // was false; the window's thread then has the new pixels shown.
    Win32::Handle painted;
    std::atomic<bool> painted_unshown{false};

    // Made by the window's thread before it sets `window_created`; they live
    // as long as the process.
    HWND window = nullptr;
    Win32::Bitmap buffer_bitmap;  // a top-down 32-bit DIB section, 0x00RRGGBB
    Win32::MemoryDc buffer_dc;    // has `buffer_bitmap` selected
    std::optional<BackBuffer> back_buffer;
    // Device pixels a side of each program pixel on screen: set by the
    // window's thread, under `paint_lock` once the window is shown.
    std::uint32_t scale = 1;

    bool ready = false;  // Init has given true
};

// The service lasts until the process ends, as its window's thread does.
inline Service& TheService()
{
    // Never destroyed: the window's thread may use it up to the last instant.
    static Service* const service = std::make_unique<Service>().release();
    return *service;
}

// Selects and realises the service's palette, where there is one, into `dc`.
inline void UsePalette(const Service& service, HDC dc)
{
    if (!service.palette)
        return;
    SelectPalette(dc, service.palette->get(), FALSE);
    RealizePalette(dc);
}

// The window's message handling, run on the window's thread.
LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The window's thread: creates the window and its back buffer, then handles
// the window's messages until the process is about to end.
DWORD WINAPI RunWindowThread(void* service);

// The modal error notice: error icon, one OK button, modal to the whole
// system, owned by no window; returns once the user has dismissed it. When
// no box can be shown, writes its text on standard error instead. Without a
// caption of its own the box has the system's.
void ShowNotice(std::string_view text, std::string_view caption);

// What the end of the process does first (process.cpp), on whichever thread
// ends it. Before a report: takes the paint lock for good, so that no
// further block reaches the screen (it waits for a block being painted),
// and has the blocks painted before it shown, so the picture is final.
void StopPainting();
// Before every end: has the window's thread leave its message loop and end,
// and waits for that (bounded), so that the end of the process never stops
// it where it may hold a lock of the system's. Returns at once on the
// window's own thread and where there is none.
void EndWindowThread();

}  // namespace Win32Graph
