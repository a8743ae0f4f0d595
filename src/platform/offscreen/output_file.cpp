#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

[[noreturn]] void ThrowErrno()
{
    throw std::system_error(errno, std::generic_category());
}

}  // namespace

OutputFile::OutputFile(std::string path)
    : path_(std::move(path)), temporary_(path_ + "." + std::to_string(getpid()) + ".tmp")
{
    unlink(temporary_.c_str());  // a leftover of an earlier process with the same id
    descriptor_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor_ < 0)
        ThrowErrno();
}

OutputFile::~OutputFile()
{
    if (descriptor_ >= 0)
        close(descriptor_);
    if (!committed_)
        unlink(temporary_.c_str());
}

void OutputFile::Commit()
{
    // On disk before it takes the name, so not even a crash leaves a cut-off file under it.
    if (fsync(descriptor_) != 0)
        ThrowErrno();
    if (close(std::exchange(descriptor_, -1)) != 0)
        ThrowErrno();
    if (rename(temporary_.c_str(), path_.c_str()) != 0)
        ThrowErrno();
    committed_ = true;
}
