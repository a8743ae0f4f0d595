#pragma once
// What the layers on Linux share (the console and the end of the process, the
// window's notices, the off-screen tools): the one loop that writes all of a
// buffer to a file descriptor, and the calls of a file that appears under its
// name whole or not at all (replacing_file.h). Async-signal-safe.

#include <cstddef>
#include <string_view>

namespace Posix {

// Writes all `size` bytes, again where a signal interrupted the call. Gives 0
// once all are written, else the errno of the failure, ENOSPC where a write
// wrote nothing.
int WriteAll(int descriptor, const void* bytes, std::size_t size);

inline int WriteAll(int descriptor, std::string_view bytes)
{
    return WriteAll(descriptor, bytes.data(), bytes.size());
}

// Replacing::FileCalls over POSIX; Error() is the errno of the last failure.
class FileCalls {
public:
    bool CreateNew(const char* name);
    bool WriteToFile(std::string_view bytes);
    bool CloseFile();
    bool Rename(const char* from, const char* to);
    void Remove(const char* name);

    int Descriptor() const { return descriptor_; }
    int Error() const { return error_; }

private:
    bool Succeeded(bool succeeded);

    int descriptor_ = -1;
    int error_ = 0;
};

}  // namespace Posix
