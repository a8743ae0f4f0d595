// Init's calls as the system makes them, except the one of the step chosen
// by GraphTesting::FailStep, which gives what the system gives on refusal.

#include "graph_testing.h"
#include "system_calls.h"

#include <optional>

namespace {

using StartFailures::Step;

std::optional<Step> failing_step;

bool Refused(Step step)
{
    return failing_step == step;
}

}  // namespace

void GraphTesting::FailStep(Step step)
{
    failing_step = step;
}

namespace Win32Graph::SystemCalls {

ATOM RegisterWindowClass(const WNDCLASSEXW& window_type)
{
    return Refused(Step::window_type) ? 0 : RegisterClassExW(&window_type);
}

HANDLE MakeEvent(bool manual_reset)
{
    return Refused(Step::event) ? nullptr : CreateEventW(nullptr, manual_reset, FALSE, nullptr);
}

HANDLE MakeLock()
{
    return Refused(Step::lock) ? nullptr : CreateMutexW(nullptr, FALSE, nullptr);
}

HANDLE MakeThread(LPTHREAD_START_ROUTINE run, void* parameter, DWORD* id)
{
    return Refused(Step::thread) ? nullptr
                                               : CreateThread(nullptr, 0, run, parameter, CREATE_SUSPENDED, id);
}

HWND MakeWindow(const wchar_t* window_type, const wchar_t* title, DWORD style, int x, int y, int width,
                int height)
{
    if (Refused(Step::window))
        return nullptr;
    return CreateWindowExW(0, window_type, title, style, x, y, width, height, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace Win32Graph::SystemCalls
