#include "write_all.h"

#include <cerrno>
#include <unistd.h>

int Posix::WriteAll(int descriptor, const void* bytes, std::size_t size)
{
    const auto* next = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = write(descriptor, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        // Nothing written and no error: the loop would go on for ever.
        if (written == 0)
            return ENOSPC;
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}
