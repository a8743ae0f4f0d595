// Test-only probe, run under Wine by the tests beside it:
//   graph_probe fail STEP      the real start-up and program, with one step of
//                              the graphics service's Init made to fail
//   graph_probe repaint        paints the repaint pattern, spoils the window
//                              behind the service's back, and once asked
//                              (a file appears) has the window repainted,
//                              then ends when asked (another file)
//   graph_probe box CAPTION    describes the error box with that caption
//   graph_probe window         opens the window "Graph" and describes it
//   graph_probe measure        paints blocks one by one for the test to time
//   graph_probe dpi DPI        opens the window, paints the repaint pattern,
//                              tells the window that it has moved to a monitor
//                              of that DPI, describes it, then ends when asked
//   graph_probe resources      describes its own version resource, manifest
//                              and file icon, and the scaling awareness the
//                              system gave it
//   graph_probe crash          opens the window, then crashes
//   graph_probe break_at_end   a break's report under way on a thread of its
//                              own, as the system's thread for Ctrl+C has it,
//                              while the program's thread reaches its end
// Descriptions go to standard output as "name=value" lines.

#include "services/Graph.h"
#include "services/runtime.h"
#include "repaint_pattern.h"
#include "platform/win32/process.h"
#include "await.h"
#include "expected_notices.h"
#include "graph_testing.h"
#include "handles.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    for (; *text != 0; ++text)
        narrow += *text < 128 ? static_cast<char>(*text) : '?';
    return narrow;
}

std::wstring Widen(std::string_view text)
{
    return {text.begin(), text.end()};
}

// Waits for a top-level window of that class and title, up to the bound
// only a hang reaches that every test uses.
HWND AwaitWindow(const wchar_t* window_class, const wchar_t* title)
{
    const ULONGLONG start = GetTickCount64();
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(TestSupport::hang_bound);
    while (GetTickCount64() - start < static_cast<ULONGLONG>(bound.count())) {
        if (HWND window = FindWindowW(window_class, title); window != nullptr)
            return window;
        Sleep(50);
    }
    return nullptr;
}

// Whether the test has asked for the next step: a file of that name has
// appeared in the working directory.
bool Requested(const char* file)
{
    return GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES;
}

void AwaitRequest(const char* file)
{
    while (!Requested(file))
        Sleep(20);
}

// The window with the repaint pattern painted in it; null where Init failed.
HWND PaintPattern()
{
    if (!Graph::Init(1, 1, 800, 816))
        return nullptr;
    for (std::uint32_t colour = 0; colour < 16; ++colour) {
        const auto square = RepaintPattern::SquareOf(colour);
        Graph::Rectangle(square.x1, square.y1, square.x2, square.y2, square.colour, true);
    }
    return FindWindowW(L"Graph", L"Graph");
}

void PaintAndRepaint()
{
    HWND window = PaintPattern();
    if (window == nullptr)
        return;
    // Spoilt again and again until the test has seen it: a repaint that the
    // display asks for late (the window's first exposure, on a slow Wine)
    // would undo a single spoiling.
    const RECT spoilt{RepaintPattern::spoilt_left, RepaintPattern::spoilt_top,
                      RepaintPattern::spoilt_right, RepaintPattern::spoilt_bottom};
    while (!Requested(RepaintPattern::repaint_request)) {
        UpdateWindow(window);  // a repaint still due comes first
        HDC dc = GetDC(window);
        FillRect(dc, &spoilt, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        GdiFlush();
        ReleaseDC(window, dc);
        Sleep(100);
    }
    InvalidateRect(window, nullptr, FALSE);
    AwaitRequest(RepaintPattern::end_request);  // once the test has seen the repaint
}

int DescribeBox(std::string_view caption)
{
    HWND box = AwaitWindow(L"#32770", Widen(caption).c_str());
    if (box == nullptr)
        return 1;
    std::string text, buttons;
    bool icon = false;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t type[64] = {}, words[256] = {};
        GetClassNameW(child, type, 64);
        GetWindowTextW(child, words, 256);
        if (lstrcmpiW(type, L"Button") == 0) {
            buttons += (buttons.empty() ? "" : ",") + Narrow(words);
        } else if (lstrcmpiW(type, L"Static") == 0) {
            if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                icon = icon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
            else if (words[0] != 0)
                text = Narrow(words);
        }
    }
    std::printf("text=%s\nbuttons=%s\nicon=%d\ntopmost=%d\nowner=%d\n", text.c_str(),
                buttons.c_str(), icon ? 1 : 0,
                (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0 ? 1 : 0,
                GetWindow(box, GW_OWNER) != nullptr ? 1 : 0);
    return 0;
}

// Runs in the process that owns the window: class data can be read only there.
void DescribeOwnWindow()
{
    if (!Graph::Init(1, 1, 800, 816))
        return;
    HWND window = FindWindowW(L"Graph", L"Graph");
    RECT outer{}, inner{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &inner);
    const auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    const auto has = [style](DWORD bits) { return (style & bits) == bits ? 1 : 0; };
    const auto class_is = [window](int index, const void* standard) {
        return reinterpret_cast<const void*>(GetClassLongPtrW(window, index)) == standard ? 1 : 0;
    };
    std::printf("outer_left=%ld\nouter_top=%ld\nclient_width=%ld\nclient_height=%ld\n"
                "caption=%d\nsystem_menu=%d\nminimise=%d\nmaximise=%d\nsizing=%d\nvisible=%d\n"
                "child=%d\nowner=%d\nstandard_icon=%d\narrow_cursor=%d\nblack_background=%d\n",
                outer.left, outer.top, inner.right - inner.left, inner.bottom - inner.top,
                has(WS_CAPTION), has(WS_SYSMENU), has(WS_MINIMIZEBOX), has(WS_MAXIMIZEBOX),
                has(WS_THICKFRAME), IsWindowVisible(window) ? 1 : 0, has(WS_CHILD),
                GetWindow(window, GW_OWNER) != nullptr ? 1 : 0,
                class_is(GCLP_HICON, LoadIconW(nullptr, IDI_APPLICATION)),
                class_is(GCLP_HCURSOR, LoadCursorW(nullptr, IDC_ARROW)),
                class_is(GCLP_HBRBACKGROUND, GetStockObject(BLACK_BRUSH)));
    std::fflush(stdout);
}

// Paints blocks one by one, 20 ms apart, telling standard output (a file)
// the number of each as soon as its call has returned, so the test can see
// how long each takes to show on the display; then times a burst of calls,
// whose last block must show although no call follows it.
void Measure()
{
    if (!Graph::Init(1, 1, 800, 816))
        return;
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    for (std::uint32_t block = 0; block < RepaintPattern::measured_blocks; ++block) {
        const auto [x, y] = RepaintPattern::MeasuredBlock(block);
        Graph::Rectangle(x, y, x + 8, y + 8, 1 + block % 15, true);
        char line[16];
        const int size = std::snprintf(line, sizeof line, "%u\n", static_cast<unsigned>(block));
        DWORD written = 0;
        WriteFile(output, line, static_cast<DWORD>(size), &written, nullptr);
        Sleep(20);
    }
    LARGE_INTEGER frequency{}, before{}, after{};
    QueryPerformanceFrequency(&frequency);
    constexpr int calls = 4000;
    QueryPerformanceCounter(&before);
    for (int call = 0; call < calls; ++call)
        Graph::Rectangle(400, 600, 408, 608, static_cast<std::uint32_t>(call % 16), true);
    QueryPerformanceCounter(&after);
    const double microseconds = static_cast<double>(after.QuadPart - before.QuadPart) * 1e6 /
                                static_cast<double>(frequency.QuadPart) / calls;
    const int size = std::snprintf(nullptr, 0, "rectangle_us=%.1f\n", microseconds);
    std::string line(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(line.data(), line.size(), "rectangle_us=%.1f\n", microseconds);
    DWORD written = 0;
    WriteFile(output, line.data(), static_cast<DWORD>(size), &written, nullptr);

    const auto [x, y] = RepaintPattern::burst_end;
    Graph::Rectangle(x, y, x + 8, y + 8, RepaintPattern::burst_end_colour, true);
    AwaitRequest(RepaintPattern::end_request);
}

// A function of user32 that older systems lack, or null.
template <typename Function>
Function User32Function(const char* name)
{
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

void DescribeOuterAndClient(HWND window)
{
    RECT outer{}, inner{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &inner);
    std::printf("outer_left=%ld\nouter_top=%ld\nclient_width=%ld\nclient_height=%ld\n", outer.left, outer.top,
                inner.right - inner.left, inner.bottom - inner.top);
}

// What Windows 10 sends when the window has been moved to a monitor of
// another scale: first the question of the size the window wants there, then
// the change, with a place that the system suggests and the size answered.
UINT moved_to_dpi = 0;

void MoveToScaledMonitor()
{
    const UINT dpi = moved_to_dpi;
    HWND window = PaintPattern();
    if (window == nullptr)
        return;
    constexpr UINT get_dpi_scaled_size = 0x02E4, dpi_changed = 0x02E0;
    SIZE wanted{};
    const LRESULT answered = SendMessageW(window, get_dpi_scaled_size, dpi, reinterpret_cast<LPARAM>(&wanted));
    std::printf("scaled_size_answered=%d\n", answered != 0 ? 1 : 0);
    RECT suggested{100, 50, 100 + wanted.cx, 50 + wanted.cy};
    SendMessageW(window, dpi_changed, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    DescribeOuterAndClient(window);
    std::fflush(stdout);
    AwaitRequest(RepaintPattern::end_request);  // once the test has seen the window
}

// A string of the version resource's US English, Unicode table.
std::string VersionString(const std::vector<char>& resource, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(resource.data(), path.c_str(), &value, &length) || length == 0)
        return "(none)";
    return Narrow(static_cast<const wchar_t*>(value));
}

// The file's icon as the system reads it: which entry of the icon group it
// picks for each size Explorer and the Start menu ask for (an exact one is
// the entry of that size), and the largest decoded, its middle pixel and
// its corner as 0xAARRGGBB.
void DescribeIcon()
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    HGLOBAL loaded = group != nullptr ? LoadResource(module, group) : nullptr;
    auto* directory = loaded != nullptr ? static_cast<BYTE*>(LockResource(loaded)) : nullptr;
    std::string entries;
    for (const int side : {16, 32, 48, 64, 128, 256}) {
        const int entry = directory != nullptr ? LookupIconIdFromDirectoryEx(directory, TRUE, side, side, 0) : 0;
        entries += (entries.empty() ? "" : ",") + std::to_string(side) + ":" + std::to_string(entry);
    }
    std::printf("icon_entries=%s\n", entries.c_str());

    constexpr int side = 256;
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0));
    ICONINFO parts{};
    if (icon == nullptr || !GetIconInfo(icon, &parts))
        return;
    const Win32::Bitmap colour(parts.hbmColor), mask(parts.hbmMask);
    DestroyIcon(icon);
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), side, -side, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<std::uint32_t> pixels(std::size_t{side} * side);
    const Win32::MemoryDc dc(CreateCompatibleDC(nullptr));
    if (colour == nullptr || GetDIBits(dc.get(), colour.get(), 0, side, pixels.data(), &format, DIB_RGB_COLORS) != side)
        return;
    std::printf("icon_256_middle=%08x\nicon_256_corner=%08x\n", pixels[std::size_t{side} * side / 2 + side / 2],
                pixels[0]);
}

int DescribeResources()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    std::vector<char> resource(GetFileVersionInfoSizeW(path, &ignored));
    if (resource.empty() || !GetFileVersionInfoW(path, 0, static_cast<DWORD>(resource.size()), resource.data()))
        return 1;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(resource.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr)
        return 1;
    std::printf("file_version=%d.%d.%d.%d\nproduct_version=%d.%d.%d.%d\nfile_type_app=%d\n",
                HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
                LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                LOWORD(fixed->dwProductVersionLS), fixed->dwFileType == VFT_APP ? 1 : 0);
    for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"FileDescription", L"ProductName",
                                L"OriginalFilename", L"InternalName"})
        std::printf("%s=%s\n", Narrow(name).c_str(), VersionString(resource, name).c_str());

    // The manifest the loader reads: resource 1 of type 24 (RT_MANIFEST).
    HRSRC manifest = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    std::printf("manifest_bytes=%lu\n", manifest != nullptr ? SizeofResource(nullptr, manifest) : 0UL);
    DescribeIcon();

    // The awareness of the display's scale that the system gave this thread:
    // 0 unaware, 1 the system's scale, 2 each monitor's. (Which version of
    // per-monitor awareness is not asked: Wine 8 does not compare those.)
    using GetContext = HANDLE(WINAPI*)();
    using GetAwareness = int(WINAPI*)(HANDLE);
    const auto context = User32Function<GetContext>("GetThreadDpiAwarenessContext");
    const auto awareness = User32Function<GetAwareness>("GetAwarenessFromDpiAwarenessContext");
    if (context == nullptr || awareness == nullptr)
        return 1;
    std::printf("dpi_awareness=%d\nprocess_dpi_aware=%d\n", awareness(context()), IsProcessDPIAware() ? 1 : 0);
    return 0;
}

// An unhandled fault while the window's thread runs, for what Wine makes of it.
void Crash()
{
    if (Graph::Init(1, 1, 800, 816))
        RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

// The report starts on a thread standing in for the system's, through the
// call the break handler makes; the program returns as soon as that thread
// runs, so the end of the process meets the report under way.
DWORD WINAPI ReportBreak(void* started)
{
    SetEvent(static_cast<HANDLE>(started));
    Runtime::Abort(Runtime::user_break, "USER BREAK");
}

void BreakAtTheEnd()
{
    const HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE thread = CreateThread(nullptr, 0, ReportBreak, started, 0, nullptr);
    if (thread != nullptr)
        WaitForSingleObject(started, INFINITE);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "fail" && argc == 3) {
        const auto step = ExpectedNotices::StepNamed(argv[2]);
        if (!step)
            return 2;
        GraphTesting::FailStep(*step);
        Win32::RunProcess(RunProgram);
    }
    if (mode == "repaint")
        Win32::RunProcess(PaintAndRepaint);
    if (mode == "box" && argc == 3)
        return DescribeBox(argv[2]);
    if (mode == "window")
        Win32::RunProcess(DescribeOwnWindow);
    if (mode == "measure")
        Win32::RunProcess(Measure);
    if (mode == "dpi" && argc == 3) {
        const int dpi = std::atoi(argv[2]);
        if (dpi <= 0)
            return 2;
        moved_to_dpi = static_cast<UINT>(dpi);
        Win32::RunProcess(MoveToScaledMonitor);
    }
    if (mode == "resources")
        return DescribeResources();
    if (mode == "crash")
        Win32::RunProcess(Crash);
    if (mode == "break_at_end")
        Win32::RunProcess(BreakAtTheEnd);
    return 2;
}
