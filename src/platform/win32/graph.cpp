// The graphics window service over Win32 and GDI: Init and Rectangle, on the
// program's thread; its notices; what it does before the process ends.

#include "services/Graph.h"
#include "core/palette.h"
#include "core/start_failures.h"
#include "process.h"
#include "service.h"
#include "system_calls.h"

#include <atomic>
#include <string>

namespace {

using namespace Win32Graph;

// Copies of the paint lock's and the window thread's handles for a break,
// which may come from a thread of the system's while Init is still making them.
std::atomic<HANDLE> lock_for_stop{nullptr};
std::atomic<HANDLE> thread_for_end{nullptr};

// How long the end of the process waits for the window's thread to end. It
// takes milliseconds; a thread that is still busy after this (a notice box
// on a display that does not answer, say) is left to the end of the process.
constexpr DWORD window_thread_end_ms = 2000;

bool RegisterWindowClass()
{
    WNDCLASSEXW window_type{};
    window_type.cbSize = sizeof window_type;
    window_type.lpfnWndProc = WindowProcedure;
    window_type.hInstance = GetModuleHandleW(nullptr);
    window_type.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_type.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_type.lpszClassName = window_class;
    return SystemCalls::RegisterWindowClass(window_type) != 0;
}

// Hands what GDI has drawn on the window to the display: GdiFlush sends this
// thread's batch, and the window's thread, told that there is something new,
// has it shown (see RunWindowThread).
void ShowNow(Service& service)
{
    GdiFlush();
    if (!service.painted_unshown.exchange(true))
        SetEvent(service.painted.get());
}

// The area on screen, each program pixel `scale` by `scale` device pixels.
RECT ToRect(const Area& area, std::uint32_t scale)
{
    return {static_cast<LONG>(area.left * scale), static_cast<LONG>(area.top * scale),
            static_cast<LONG>((area.right + 1) * scale), static_cast<LONG>((area.bottom + 1) * scale)};
}

}  // namespace

void Win32Graph::ShowNotice(std::string_view text, std::string_view caption)
{
    const std::wstring wide_text(text.begin(), text.end()), wide_caption(caption.begin(), caption.end());
    // OK is the one way to dismiss the box; anything else (0, or -1 from
    // Wine with no display) means none was shown, and the text goes to
    // standard error instead, so the failure is not silent.
    if (MessageBoxW(nullptr, wide_text.c_str(), caption.empty() ? nullptr : wide_caption.c_str(),
                    MB_OK | MB_ICONERROR | MB_SYSTEMMODAL) == IDOK)
        return;
    const std::string line = std::string(text) + "\r\n";
    Win32::WriteAll(GetStdHandle(STD_ERROR_HANDLE), line);
}

void Win32Graph::StopPainting()
{
    // Held and never let go: a block being painted is finished, no other starts.
    HANDLE lock = lock_for_stop.load();
    if (lock == nullptr)
        return;
    WaitForSingleObject(lock, INFINITE);
    // The blocks painted so far reach the display before the report: under
    // Wine when a thread of the process starts to wait for messages, as the
    // window's thread does a few milliseconds later (see RunWindowThread).
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
}

void Win32Graph::EndWindowThread()
{
    HANDLE thread = thread_for_end.load();
    Service& service = TheService();
    if (thread == nullptr || service.window_thread_id == GetCurrentThreadId())
        return;
    SetEvent(service.leaving.get());
    // Ends a notice box's loop too, which does not wait on `leaving`.
    PostThreadMessageW(service.window_thread_id, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, window_thread_end_ms);
}

bool Graph::Init(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t depth)
{
    Service& service = TheService();
    if (service.ready)
        return true;
    // Window positions and sizes are signed 32-bit in GDI.
    constexpr std::uint32_t largest = 0x3FFF'FFFF;
    if (width == 0 || depth == 0 || width > largest || depth > largest || x > largest || y > largest)
        return false;

    using StartFailures::Step;
    if (!RegisterWindowClass())
        StartFailures::Fail(Step::window_type, ShowNotice);
    service.x = x;
    service.y = y;
    service.width = width;
    service.depth = depth;

    const auto give_up = [&service](Step step) {
        StartFailures::Fail(step, ShowNotice);
        lock_for_stop = nullptr;
        service.paint_lock.reset();
        service.window_created.reset();
        service.leaving.reset();
        service.painted.reset();
        UnregisterClassW(window_class, GetModuleHandleW(nullptr));
        return false;
    };
    service.window_created.reset(SystemCalls::MakeEvent(true));
    service.leaving.reset(SystemCalls::MakeEvent(true));
    service.painted.reset(SystemCalls::MakeEvent(false));
    if (!service.window_created || !service.leaving || !service.painted)
        return give_up(Step::event);
    service.paint_lock.reset(SystemCalls::MakeLock());
    if (!service.paint_lock)
        return give_up(Step::lock);
    lock_for_stop = service.paint_lock.get();
    service.window_thread.reset(
        SystemCalls::MakeThread(RunWindowThread, &service, &service.window_thread_id));
    if (!service.window_thread)
        return give_up(Step::thread);
    thread_for_end = service.window_thread.get();
    ResumeThread(service.window_thread.get());

    // No time limit: the window's thread either sets the event or ends the process.
    WaitForSingleObject(service.window_created.get(), INFINITE);

    Win32::MutexLock lock(service.paint_lock.get());
    // The window's thread made it before it set the event.
    service.back_buffer->Clear(Palette::rgb[0]);  // NOLINT(bugprone-unchecked-optional-access)
    const Win32::WindowDc dc(service.window);
    UsePalette(service, dc.Get());
    const RECT whole = ToRect({0, 0, width - 1, depth - 1}, service.scale);
    FillRect(dc.Get(), &whole, service.brushes[0].get());
    ShowNow(service);
    service.ready = true;
    return true;
}

void Graph::Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                      std::uint32_t colour, bool fill)
{
    Service& service = TheService();
    if (!service.ready)
        return;
    const Strokes strokes = RectangleStrokes(x1, y1, x2, y2, fill, service.width, service.depth);
    if (strokes.count == 0)
        return;
    const std::uint32_t entry = Palette::Entry(colour);

    Win32::MutexLock lock(service.paint_lock.get());
    const Win32::WindowDc dc(service.window);
    UsePalette(service, dc.Get());
    for (const Area& area : strokes) {
        // Made before the window was, in Init.
        service.back_buffer->Fill(area, Palette::rgb[entry]);  // NOLINT(bugprone-unchecked-optional-access)
        const RECT rect = ToRect(area, service.scale);
        FillRect(dc.Get(), &rect, service.brushes[entry].get());
    }
    // GDI batches calls per thread: the square is handed to the display
    // before the call returns.
    ShowNow(service);
}
