// Standard output over POSIX: bytes straight to file descriptor 1, with no
// buffer that could lose them or hide a failed write.

#include "core/console.h"
#include "files.h"
#include "services/runtime.h"

#include <unistd.h>

void Console::WriteStandardOutput(std::string_view bytes)
{
    if (const int error = Posix::WriteAll(STDOUT_FILENO, bytes); error != 0)
        Runtime::AbortOnWriteError(static_cast<std::uint32_t>(error));
}
