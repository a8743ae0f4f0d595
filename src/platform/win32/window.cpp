// The window's thread: creates the window "Graph" and its back buffer, then
// handles the window's messages and repaints it from the back buffer.

#include "core/display_scale.h"
#include "core/palette.h"
#include "core/start_failures.h"
#include "service.h"
#include "system_calls.h"

#include <algorithm>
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

// The DPI of a display at scale 1.
constexpr UINT base_dpi = 96;

// A function of user32 that older Windows versions lack, or null: looked up
// when called, so the program still starts where it is missing.
template <typename Function>
Function User32Function(const char* name)
{
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
    // Through void*, which GCC takes as a cast between function types on purpose.
    // NOLINTNEXTLINE(bugprone-casting-through-void)
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

// The DPI of the window's monitor (Windows 10 on); before, or with no
// window yet, the system's.
UINT DpiOf(HWND window)
{
    using GetDpiForWindow = UINT(WINAPI*)(HWND);
    if (const auto get = User32Function<GetDpiForWindow>("GetDpiForWindow"); get != nullptr && window != nullptr)
        if (const UINT dpi = get(window); dpi != 0)
            return dpi;
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : base_dpi;
}

// The outer rectangle of the window around an inside of `inside`, with the
// frame at `dpi` where the system can measure it at any scale (Windows 10
// on), else at the system's scale; relative to the inside's top-left corner.
RECT OuterAround(SIZE inside, UINT dpi)
{
    using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    RECT outer{0, 0, inside.cx, inside.cy};
    if (const auto adjust = User32Function<AdjustForDpi>("AdjustWindowRectExForDpi");
        adjust != nullptr && adjust(&outer, window_style, FALSE, 0, dpi))
        return outer;
    outer = {0, 0, inside.cx, inside.cy};
    AdjustWindowRectEx(&outer, window_style, FALSE, 0);
    return outer;
}

SIZE SizeOf(const RECT& rect)
{
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// The drawing area on screen at `scale`, each pixel scale by scale.
SIZE InsideAt(const Service& service, std::uint32_t scale)
{
    return {static_cast<LONG>(service.width * scale), static_cast<LONG>(service.depth * scale)};
}

// The whole scale of the window at `dpi` on `monitor`: the one rule
// (DisplayScale), with the monitor's work area and the frame at that DPI.
std::uint32_t ScaleOn(const Service& service, UINT dpi, HMONITOR monitor)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info))
        return 1;
    const SIZE frame = SizeOf(OuterAround({0, 0}, dpi));
    const SIZE work_area = SizeOf(info.rcWork);
    const auto whole = [](LONG length) { return static_cast<std::uint32_t>(std::max(length, LONG{0})); };
    return DisplayScale::Choose(static_cast<double>(dpi) / base_dpi, {service.width, service.depth},
                                {whole(frame.cx), whole(frame.cy)}, {whole(work_area.cx), whole(work_area.cy)});
}

// Waits for the paint lock, unless the process is ending: then whoever ends
// it may hold the lock for good, and the thread must be free to end.
bool AwaitPaintLock(const Service& service)
{
    const HANDLE either[] = {service.leaving.get(), service.paint_lock.get()};
    const DWORD woken = WaitForMultipleObjects(2, either, FALSE, INFINITE);
    return woken == WAIT_OBJECT_0 + 1 || woken == WAIT_ABANDONED_0 + 1;
}

// Sizes the window so that its inside is the drawing area at the window's
// scale, around the frame it has now, which the system may draw at another
// scale than the one asked for.
void KeepDrawingAreaSize(HWND window)
{
    const Service& service = TheService();
    RECT outer{}, inner{};
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &inner))
        return;
    const SIZE inside = InsideAt(service, service.scale);
    if (inner.right - inner.left == inside.cx && inner.bottom - inner.top == inside.cy)
        return;
    const LONG frame_width = (outer.right - outer.left) - (inner.right - inner.left);
    const LONG frame_height = (outer.bottom - outer.top) - (inner.bottom - inner.top);
    SetWindowPos(window, nullptr, 0, 0, inside.cx + frame_width, inside.cy + frame_height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes the window again at the scale of `dpi` on `monitor`, its outer
// top-left corner at `corner`, and has it repainted from the back buffer.
// The scale changes under the paint lock: a block is painted wholly at one
// scale, and the repaint after covers it at the new one.
void Remake(HWND window, UINT dpi, HMONITOR monitor, POINT corner)
{
    Service& service = TheService();
    const std::uint32_t scale = ScaleOn(service, dpi, monitor);
    if (!AwaitPaintLock(service))
        return;
    {
        const Win32::MutexLock lock(service.paint_lock.get(), Win32::already_held);
        service.scale = scale;
    }
    const SIZE outer = SizeOf(OuterAround(InsideAt(service, scale), dpi));
    SetWindowPos(window, nullptr, corner.x, corner.y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    KeepDrawingAreaSize(window);
    InvalidateRect(window, nullptr, FALSE);
}

// Made at the system's scale on the monitor at its corner, the outer size
// following from the style, so the inside is exactly the drawing area
// whatever the frame and caption measure on this system.
HWND MakeWindow(Service& service)
{
    const POINT corner{static_cast<LONG>(service.x), static_cast<LONG>(service.y)};
    const UINT dpi = DpiOf(nullptr);
    service.scale = ScaleOn(service, dpi, MonitorFromPoint(corner, MONITOR_DEFAULTTOPRIMARY));
    const SIZE outer = SizeOf(OuterAround(InsideAt(service, service.scale), dpi));
    return SystemCalls::MakeWindow(window_class, window_title, window_style, corner.x, corner.y, outer.cx,
                                   outer.cy);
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
        // The program pixels the area touches, each copied to scale by
        // scale device pixels: at a whole factor with COLORONCOLOR, every
        // one of them is its pixel's colour, unblended.
        const auto scale = static_cast<LONG>(service.scale);
        const RECT& area = paint.rcPaint;
        const LONG left = area.left / scale, top = area.top / scale;
        const LONG right = std::min((area.right + scale - 1) / scale, static_cast<LONG>(service.width));
        const LONG bottom = std::min((area.bottom + scale - 1) / scale, static_cast<LONG>(service.depth));
        if (right > left && bottom > top) {
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchBlt(dc, left * scale, top * scale, (right - left) * scale, (bottom - top) * scale,
                       service.buffer_dc.get(), left, top, right - left, bottom - top, SRCCOPY);
        }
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
    case get_dpi_scaled_size: {
        // Moving to a monitor of another scale: the size at the scale there
        // (of the monitor the window is mostly on), so the system places
        // the window by it.
        const auto dpi = static_cast<UINT>(wparam);
        const std::uint32_t scale =
            ScaleOn(TheService(), dpi, MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the message's lparam is a pointer
        *reinterpret_cast<SIZE*>(lparam) = SizeOf(OuterAround(InsideAt(TheService(), scale), dpi));
        return TRUE;
    }
    case dpi_changed: {
        // Made again at the scale of the new monitor, where the system suggests.
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the message's lparam is a pointer
        const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
        Remake(window, HIWORD(wparam), MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST),
               {suggested.left, suggested.top});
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
    // Its monitor's scale can differ from the system's, and give it another frame.
    Remake(service.window, DpiOf(service.window), MonitorFromWindow(service.window, MONITOR_DEFAULTTOPRIMARY),
           {static_cast<LONG>(service.x), static_cast<LONG>(service.y)});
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
