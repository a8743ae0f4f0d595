#pragma once
// The one loop that writes all of a buffer to a handle.

#include <windows.h>

#include <string_view>

namespace Win32 {

// Writes all the bytes, in pieces a DWORD can count. Gives 0 once all are
// written, else the error of the failure, ERROR_WRITE_FAULT where a write
// wrote nothing.
DWORD WriteAll(HANDLE handle, std::string_view bytes);

}  // namespace Win32
