// The real calls of Init's steps, as the program makes them.

#include "system_calls.h"

namespace Win32Graph::SystemCalls {

ATOM RegisterWindowClass(const WNDCLASSEXW& window_type)
{
    return RegisterClassExW(&window_type);
}

HANDLE MakeEvent(bool manual_reset)
{
    // Unnamed, with default security; the event starts unset, and `manual_reset` decides whether a
    // wait clears it.
    return CreateEventW(nullptr, manual_reset, FALSE, nullptr);
}

HANDLE MakeLock()
{
    // FALSE: the creating thread does not own the mutex at first.
    return CreateMutexW(nullptr, FALSE, nullptr);
}

HANDLE MakeThread(LPTHREAD_START_ROUTINE run, void* parameter, DWORD* id)
{
    // Default stack size; the thread runs none of `run` until it is resumed.
    return CreateThread(nullptr, 0, run, parameter, CREATE_SUSPENDED, id);
}

HWND MakeWindow(const wchar_t* window_type, const wchar_t* title, DWORD style, int x, int y, int width,
                int height)
{
    // No parent and no menu; the instance is this executable's own module.
    return CreateWindowExW(0, window_type, title, style, x, y, width, height, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace Win32Graph::SystemCalls
