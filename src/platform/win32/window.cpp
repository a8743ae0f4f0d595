// The window's thread: creates the window "Graph" and its back buffer, then
// handles the window's messages and repaints it from the back buffer.

#include "core/palette.h"
#include "core/start_failures.h"
#include "service.h"
#include "system_calls.h"

#include <optional>
#include <span>

namespace {

using namespace Win32Graph;

constexpr DWORD window_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;

// How often blocks painted one after another are shown, at most.
constexpr DWORD show_pace_ms = 5;

[[noreturn]] void WindowNotCreated()
{
    StartFailures::FailWindow(ShowNotice);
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

// Messages of Windows versions later than the oldest this program runs on:
// the window has moved to a monitor of another scale (Windows 8.1 on), and
// the system asks what size the window wants there (Windows 10 on).
constexpr UINT dpi_changed = 0x02E0;          // WM_DPICHANGED
constexpr UINT get_dpi_scaled_size = 0x02E4;  // WM_GETDPISCALEDSIZE

// The outer size around the drawing area at `dpi`, where the system can
// measure its frame at any scale (Windows 10 on); looked up when called, so
// the program still starts where it is missing.
std::optional<SIZE> OuterSizeAtDpi(const Service& service, UINT dpi)
{
    using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi");
    if (found == nullptr)
        return std::nullopt;
    // Through void*, which GCC takes as a cast between function types on purpose.
    // NOLINTNEXTLINE(bugprone-casting-through-void)
    const auto adjust = reinterpret_cast<AdjustForDpi>(reinterpret_cast<void*>(found));
    RECT outer{0, 0, static_cast<LONG>(service.width), static_cast<LONG>(service.depth)};
    if (!adjust(&outer, window_style, FALSE, 0, dpi))
        return std::nullopt;
    return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

// Sizes the window so that its client area is the drawing area, in pixels,
// around the frame it has now: the display's scale, or the monitor's, never
// changes how many pixels the drawing area has.
void KeepDrawingAreaSize(HWND window)
{
    const Service& service = TheService();
    RECT outer{}, inner{};
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &inner))
        return;
    const auto width = static_cast<LONG>(service.width), depth = static_cast<LONG>(service.depth);
    if (inner.right - inner.left == width && inner.bottom - inner.top == depth)
        return;
    const LONG frame_width = (outer.right - outer.left) - (inner.right - inner.left);
    const LONG frame_height = (outer.bottom - outer.top) - (inner.bottom - inner.top);
    SetWindowPos(window, nullptr, 0, 0, width + frame_width, depth + frame_height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The outer size follows from the style, so the client area is exactly the
// drawing area whatever the frame and caption measure on this system.
HWND MakeWindow(const Service& service)
{
    RECT outer{0, 0, static_cast<LONG>(service.width), static_cast<LONG>(service.depth)};
    if (!AdjustWindowRectEx(&outer, window_style, FALSE, 0))
        return nullptr;
    return SystemCalls::MakeWindow(window_class, window_title, window_style, static_cast<int>(service.x),
                                   static_cast<int>(service.y), outer.right - outer.left,
                                   outer.bottom - outer.top);
}

// Waits for the paint lock, unless the process is ending: then whoever ends
// it may hold the lock for good, and the thread must be free to end.
bool AwaitPaintLock(const Service& service)
{
    const HANDLE either[] = {service.leaving.get(), service.paint_lock.get()};
    const DWORD woken = WaitForMultipleObjects(2, either, FALSE, INFINITE);
    return woken == WAIT_OBJECT_0 + 1 || woken == WAIT_ABANDONED_0 + 1;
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
    case get_dpi_scaled_size:
        // Moving to a monitor of another scale: the size that keeps the
        // drawing area's pixels, so the system places the window by it.
        if (const auto size = OuterSizeAtDpi(TheService(), static_cast<UINT>(wparam))) {
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the message's lparam is a pointer
            *reinterpret_cast<SIZE*>(lparam) = *size;
            return TRUE;
        }
        return FALSE;
    case dpi_changed: {
        // Where the system suggests, at the size of the drawing area in pixels.
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the message's lparam is a pointer
        const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        KeepDrawingAreaSize(window);
        return 0;
    }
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
    if (!MakeColours(service) || !MakeBackBuffer(service))
        WindowNotCreated();
    service.window = MakeWindow(service);
    if (service.window == nullptr)
        WindowNotCreated();
    // Its monitor's scale can give it another frame than the system's scale does.
    KeepDrawingAreaSize(service.window);
    SetEvent(service.window_created.get());

    // Until the process is about to end (`leaving`, or WM_QUIT); then the
    // thread ends. Besides messages only `painted` wakes it. Under Wine, GDI
    // output of the program's thread reaches the display when a thread of
    // the process starts to wait for messages: the wait after `painted`
    // shows that block at once, and the one after `show_pace_ms` the blocks
    // painted meanwhile. With nothing painted the thread sleeps.
    const HANDLE leaving_or_painted[] = {service.leaving.get(), service.painted.get()};
    bool pacing = false;  // blocks were just shown: more wait for the pace, not for `painted`
    for (;;) {
        const DWORD events = pacing ? 1 : 2;
        const DWORD timeout = pacing ? show_pace_ms : INFINITE;
        const DWORD woken =
            MsgWaitForMultipleObjectsEx(events, leaving_or_painted, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0)
            return 0;
        if (woken == WAIT_TIMEOUT) {
            pacing = false;
            service.painted_unshown = false;  // the next block sets `painted` again
            continue;
        }
        if (events == 2 && woken == WAIT_OBJECT_0 + 1) {
            pacing = true;
            continue;
        }
        if (woken != WAIT_OBJECT_0 + events)  // a failed wait
            return 0;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                return 0;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}
