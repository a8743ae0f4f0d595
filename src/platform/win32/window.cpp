// The window's thread: creates the window "Graph" and its back buffer, then
// handles the window's messages and repaints it from the back buffer.

#include "../palette.h"
#include "notice.h"
#include "service.h"
#include "startup.h"

#include <span>

namespace {

using namespace Win32Graph;

constexpr DWORD window_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;

// How long the thread waits for messages before it looks at its queue again.
// GDI output of the program's thread reaches some displays only when this
// thread runs its message loop, so it must not sleep for long.
constexpr DWORD message_wait_ms = 5;

[[noreturn]] void WindowNotCreated()
{
    Notice::Show(L"Couldn't create main window");
    Win32::EndProcess(9);
}

// The 16 colours as a logical palette, where the display picks colours
// from one; elsewhere the exact colours are used as they are.
bool MakeColours(Service& service)
{
    HDC screen = GetDC(nullptr);
    const bool palette_based = screen != nullptr && (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);

    if (palette_based) {
        struct {
            WORD version = 0x300;
            WORD count = Palette::size;
            PALETTEENTRY entries[Palette::size];
        } colours;
        for (std::uint32_t index = 0; index < Palette::size; ++index) {
            const std::uint32_t rgb = Palette::rgb[index];
            colours.entries[index] = {Palette::Red(rgb), Palette::Green(rgb), Palette::Blue(rgb), 0};
        }
        service.palette.emplace(CreatePalette(reinterpret_cast<const LOGPALETTE*>(&colours)));
        if (!*service.palette)
            return false;
    }
    for (std::uint32_t index = 0; index < Palette::size; ++index) {
        const std::uint32_t rgb = Palette::rgb[index];
        const COLORREF colour = palette_based ? PALETTEINDEX(index)
                                              : RGB(Palette::Red(rgb), Palette::Green(rgb), Palette::Blue(rgb));
        service.brushes[index].reset(CreateSolidBrush(colour));
        if (!service.brushes[index])
            return false;
    }
    return true;
}

// A top-down 32-bit DIB section, whose pixels are 0x00RRGGBB as the
// palette's colours are, selected into a memory DC for the repaints.
bool MakeBackBuffer(Service& service)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(service.width);
    info.bmiHeader.biHeight = -static_cast<LONG>(service.depth);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    service.buffer_bitmap.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    service.buffer_dc.reset(CreateCompatibleDC(nullptr));
    if (!service.buffer_bitmap || bits == nullptr || !service.buffer_dc ||
        SelectObject(service.buffer_dc.get(), service.buffer_bitmap.get()) == nullptr)
        return false;
    const std::span pixels(static_cast<std::uint32_t*>(bits), std::size_t{service.width} * service.depth);
    service.back_buffer.emplace(pixels, service.width, service.depth);
    service.back_buffer->Clear(Palette::rgb[0]);
    return true;
}

// The outer size follows from the style, so the client area is exactly the
// drawing area whatever the frame and caption measure on this system.
HWND MakeWindow(const Service& service)
{
    RECT outer{0, 0, static_cast<LONG>(service.width), static_cast<LONG>(service.depth)};
    if (!AdjustWindowRectEx(&outer, window_style, FALSE, 0))
        return nullptr;
    return CreateWindowExW(0, window_class, window_title, window_style, static_cast<int>(service.x),
                           static_cast<int>(service.y), outer.right - outer.left, outer.bottom - outer.top,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Waits for the paint lock, unless the process is ending: then whoever ends
// it may hold the lock for good, and the thread must be free to end.
bool AwaitPaintLock(const Service& service)
{
    while (WaitForSingleObject(service.paint_lock.get(), message_wait_ms) == WAIT_TIMEOUT)
        if (service.leaving)
            return false;
    return true;
}

void Repaint(HWND window)
{
    const Service& service = TheService();
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr)
        return;
    if (AwaitPaintLock(service)) {
        const Win32::MutexLock lock(service.paint_lock.get(), Win32::already_held);
        UsePalette(service, dc);
        const RECT& area = paint.rcPaint;
        BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top,
               service.buffer_dc.get(), area.left, area.top, SRCCOPY);
        GdiFlush();
    }
    EndPaint(window, &paint);
}

}  // namespace

LRESULT CALLBACK Win32Graph::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT:
        Repaint(window);
        return 0;
    case WM_CLOSE:
        // The close button, the system menu's Close and Alt+F4 change nothing.
        return 0;
    case WM_QUERYNEWPALETTE:
        InvalidateRect(window, nullptr, FALSE);
        return TRUE;
    case WM_PALETTECHANGED:
        if (wparam != reinterpret_cast<WPARAM>(window))  // wparam names the window that changed it
            InvalidateRect(window, nullptr, FALSE);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

DWORD WINAPI Win32Graph::RunWindowThread(void* parameter)
{
    Service& service = *static_cast<Service*>(parameter);
    if (service.failing_step == GraphTesting::Step::window || !MakeColours(service) ||
        !MakeBackBuffer(service))
        WindowNotCreated();
    service.window = MakeWindow(service);
    if (service.window == nullptr)
        WindowNotCreated();
    SetEvent(service.window_created.get());

    // Until the process is about to end (WM_QUIT, or `leaving` where the
    // message came before this thread had its queue); then the thread ends.
    while (!service.leaving) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, message_wait_ms, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                return 0;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return 0;
}
