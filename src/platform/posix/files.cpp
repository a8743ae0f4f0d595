/*
 * WriteAll calls write() until every byte is out, and FileCalls wraps each file call, keeping the
 * errno of a failure for Error().
 */
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

namespace Posix {

// Reads errno straight after the failed call; a success leaves the earlier error in place.
bool FileCalls::Succeeded(bool succeeded)
{
    if (!succeeded)
        error_ = errno;
    return succeeded;
}

bool FileCalls::CreateNew(const char* name)
{
    // O_EXCL fails where the name already exists.
    descriptor_ = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return Succeeded(descriptor_ >= 0);
}

bool FileCalls::WriteToFile(std::string_view bytes)
{
    const int error = WriteAll(descriptor_, bytes);
    if (error != 0)
        error_ = error;
    return error == 0;
}

bool FileCalls::CloseFile()
{
    // Syncs first, then closes even after a failed sync; descriptor_ becomes -1 before close, so
    // Descriptor() never gives a closed number.
    const bool on_disk = Succeeded(fsync(descriptor_) == 0);
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return Succeeded(close(descriptor) == 0) && on_disk;
}

bool FileCalls::Rename(const char* from, const char* to)
{
    return Succeeded(rename(from, to) == 0);
}

void FileCalls::Remove(const char* name)
{
    unlink(name);
}

}  // namespace Posix
