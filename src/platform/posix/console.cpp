// The console service over POSIX: bytes straight to file descriptor 1, with
// no buffer that could lose them or hide a failed write.

#include "../IO.h"
#include "../runtime.h"

#include <cerrno>
#include <unistd.h>

namespace {

void WriteStandardOutput(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            Runtime::AbortOnWriteError(written < 0 ? static_cast<std::uint32_t>(errno) : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(written));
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
