#pragma once
// The one loop that writes all of a buffer to a file descriptor.

#include <cstddef>
#include <string_view>

namespace Posix {

// Writes all `size` bytes, again where a signal interrupted the call. Gives 0
// once all are written, else the errno of the failure, ENOSPC where a write
// wrote nothing. Async-signal-safe.
int WriteAll(int descriptor, const void* bytes, std::size_t size);

inline int WriteAll(int descriptor, std::string_view bytes)
{
    return WriteAll(descriptor, bytes.data(), bytes.size());
}

}  // namespace Posix
