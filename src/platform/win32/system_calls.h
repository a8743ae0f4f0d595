#pragma once
// The calls by which Init makes each of its steps that has a notice of its
// own. They are apart so that the tests can be linked with versions that
// fail a chosen step; the program is linked with these (system_calls.cpp).

#include <windows.h>

namespace Win32Graph::SystemCalls {

// RegisterClassExW: 0 when refused.
ATOM RegisterWindowClass(const WNDCLASSEXW& window_type);

// CreateEventW: an event, manual-reset or not, not yet set; null when refused.
HANDLE MakeEvent(bool manual_reset);

// CreateMutexW: a lock nobody holds yet; null when refused.
HANDLE MakeLock();

// CreateThread: a thread that waits to be resumed; null when refused.
HANDLE MakeThread(LPTHREAD_START_ROUTINE run, void* parameter, DWORD* id);

// CreateWindowExW: a top-level window of this program; null when refused.
HWND MakeWindow(const wchar_t* window_type, const wchar_t* title, DWORD style, int x, int y, int width,
                int height);

}  // namespace Win32Graph::SystemCalls
