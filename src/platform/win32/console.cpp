// The console service over Win32: bytes straight to the standard output
// handle, with no text-mode translation and no buffer that could hide a
// failed write, whether it is a console, a pipe or a file.

#include "../IO.h"
#include "../runtime.h"

#include <windows.h>

#include <algorithm>

namespace {

void WriteStandardOutput(std::string_view bytes)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
        const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0x1000'0000));
        DWORD written = 0;
        if (!WriteFile(output, bytes.data(), count, &written, nullptr))
            Runtime::AbortOnWriteError(GetLastError());
        if (written == 0)
            Runtime::AbortOnWriteError(ERROR_WRITE_FAULT);
        bytes.remove_prefix(written);
    }
}

}  // namespace

void IO::WrStr(std::string_view text)
{
    WriteStandardOutput(text.substr(0, text.find('\0')));
}

void IO::WrLn()
{
    WriteStandardOutput("\r\n");
}
