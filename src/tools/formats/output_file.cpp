#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

[[noreturn]] void Throw(int error)
{
    throw std::system_error(error, std::generic_category());
}

bool IsStream(mode_t mode)
{
    return S_ISFIFO(mode) || S_ISCHR(mode);
}

// Why a thing that is neither a regular file nor a stream is refused.
[[noreturn]] void Refuse(mode_t mode)
{
    if (S_ISDIR(mode))
        Throw(EISDIR);
    if (S_ISSOCK(mode))
        throw std::runtime_error("Is a socket");
    if (S_ISBLK(mode))
        throw std::runtime_error("Is a block device");
    throw std::runtime_error("Is neither a file nor a stream");
}

// The file a link leads to, through every link on the way.
std::string WhereItLeads(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        Throw(errno);
    return resolved.get();
}

}  // namespace

OutputFile::OutputFile(std::string path) : target_(std::move(path))
{
    if (target_ == standard_output) {
        struct stat standard {};
        if (fstat(STDOUT_FILENO, &standard) != 0)
            Throw(errno);
        stream_.emplace(STDOUT_FILENO, false);
        return;
    }

    // What stands under the name, and where a link leads.
    struct stat named {};
    if (lstat(target_.c_str(), &named) != 0) {
        if (errno != ENOENT)
            Throw(errno);
        named.st_mode = S_IFREG;  // nothing: a new file
    } else if (S_ISLNK(named.st_mode)) {
        if (stat(target_.c_str(), &named) != 0) {
            if (errno == ENOENT)
                throw std::runtime_error("Is a link to a missing file");
            Throw(errno);
        }
        if (S_ISREG(named.st_mode))
            target_ = WhereItLeads(target_);
    }

    if (IsStream(named.st_mode)) {
        // Opened through any link; written only if still a stream once open.
        const int descriptor = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0)
            Throw(errno);
        stream_.emplace(descriptor, true);
        struct stat opened {};
        if (fstat(descriptor, &opened) != 0)
            Throw(errno);
        if (!IsStream(opened.st_mode))
            Refuse(opened.st_mode);
        return;
    }
    if (!S_ISREG(named.st_mode))
        Refuse(named.st_mode);

    file_.emplace(target_.c_str(), static_cast<std::uint64_t>(getpid()), calls_);
    if (!file_->Named())
        Throw(ENAMETOOLONG);
    if (!file_->Created())
        Throw(calls_.Error());
}

int OutputFile::Descriptor() const
{
    return stream_ ? stream_->Descriptor() : calls_.Descriptor();
}

void OutputFile::Commit()
{
    if (stream_) {
        if (!stream_->Close())
            Throw(errno);
        return;
    }
    // The constructor made the one or the other.
    if (!file_->Commit())  // NOLINT(bugprone-unchecked-optional-access)
        Throw(calls_.Error());
}

OutputFile::Stream::~Stream()
{
    Close();
}

bool OutputFile::Stream::Close()
{
    if (!owned_)
        return true;
    owned_ = false;
    return close(descriptor_) == 0;
}
