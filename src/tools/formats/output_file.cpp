#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The unfinished file that an ending signal removes; nullptr: none.
std::atomic<const char*> removed_on_signal{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read inside a signal handler");

// Async-signal-safe: removes a name prepared beforehand, then ends the
// process by the same signal with its default action, once the handler returns.
void RemoveAndEnd(int signal_number)
{
    if (const char* unfinished = removed_on_signal.load())
        unlink(unfinished);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void HandleEndingSignals()
{
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = RemoveAndEnd;
        sigemptyset(&action.sa_mask);
        for (const int ending : ending_signals)
            sigaddset(&action.sa_mask, ending);
        for (const int ending : ending_signals) {
            struct sigaction before {};
            if (sigaction(ending, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
                sigaction(ending, &action, nullptr);
        }
        return true;
    }();
    static_cast<void>(installed);
}

// The ending signals wait while held, so that none comes between the
// temporary's creation and its name being given to the handler.
class EndingSignalsHeld {
public:
    EndingSignalsHeld()
    {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal_number : ending_signals)
            sigaddset(&ending, signal_number);
        pthread_sigmask(SIG_BLOCK, &ending, &before_);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_{};
};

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

    HandleEndingSignals();
    const EndingSignalsHeld held;
    file_.emplace(target_.c_str(), static_cast<std::uint64_t>(getpid()), calls_);
    if (!file_->Named())
        Throw(ENAMETOOLONG);
    if (!file_->Created())
        Throw(calls_.Error());
    temporary_ = file_->Temporary();
    removed_on_signal.store(temporary_.c_str());
}

OutputFile::~OutputFile()
{
    file_.reset();  // removes the temporary unless committed
    // A signal until here removes a name that is gone: no harm.
    const char* ours = temporary_.c_str();
    removed_on_signal.compare_exchange_strong(ours, nullptr);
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
