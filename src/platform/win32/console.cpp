// Standard output over Win32: bytes straight to the standard output handle,
// with no text-mode translation and no buffer that could hide a failed
// write, whether it is a console, a pipe or a file.

#include "../console.h"
#include "../runtime.h"
#include "write_all.h"

void Console::WriteStandardOutput(std::string_view bytes)
{
    if (const DWORD error = Win32::WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes); error != 0)
        Runtime::AbortOnWriteError(error);
}
