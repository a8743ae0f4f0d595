#pragma once
// Owners for the system's handles, each closed by the call that matches it.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace Win32 {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// Events, mutexes, threads and files; a failed creation gives null, never
// INVALID_HANDLE_VALUE, for the calls used with this.
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

template <typename Object>
struct GdiObjectDeleter {
    void operator()(Object object) const { DeleteObject(object); }
};
using Brush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiObjectDeleter<HBRUSH>>;
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter<HBITMAP>>;
using Palette = std::unique_ptr<std::remove_pointer_t<HPALETTE>, GdiObjectDeleter<HPALETTE>>;

struct MemoryDcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;

// A window's device context for the length of one paint.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc()
    {
        if (dc_ != nullptr)
            ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC Get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

struct AlreadyHeld {};
inline constexpr AlreadyHeld already_held;

// Holds a mutex for one scope; WAIT_ABANDONED still hands it over.
class MutexLock {
public:
    explicit MutexLock(HANDLE mutex) : mutex_(mutex) { WaitForSingleObject(mutex_, INFINITE); }
    // Takes over a mutex that the calling thread has just acquired.
    MutexLock(HANDLE mutex, AlreadyHeld) : mutex_(mutex) {}
    ~MutexLock() { ReleaseMutex(mutex_); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    HANDLE mutex_;
};

}  // namespace Win32
