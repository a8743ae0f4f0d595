// The end of the process on Linux, and the report that comes before it
// after a break or a failed write. Everything here may run inside a signal
// handler, so it uses async-signal-safe calls only.

#include "../before_end.h"
#include "../report.h"
#include "../runtime.h"
#include "write_all.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

class PosixSystem {
public:
    void WriteError(std::string_view bytes) { Posix::WriteAll(STDERR_FILENO, bytes); }
    std::uint64_t ProcessId() { return static_cast<std::uint64_t>(getpid()); }
    std::uint64_t UnixTime()
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<std::uint64_t>(now.tv_sec);
    }
    bool CreateNew(const char* name)
    {
        file_ = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        return file_ >= 0;
    }
    bool WriteToFile(std::string_view bytes) { return Posix::WriteAll(file_, bytes) == 0; }
    bool CloseFile() { return close(file_) == 0; }
    bool Rename(const char* from, const char* to) { return rename(from, to) == 0; }
    void Remove(const char* name) { unlink(name); }

private:
    int file_ = -1;
};

}  // namespace

void Runtime::EndProcess(int status)
{
    BeforeEnd::EndWindowThread();
    // Not exit(): a thread of the graphics layer may still run and use what
    // exit() would tear down; the process takes it with it as it ends.
    _exit(status);
}

void Runtime::Abort(std::uint32_t number, std::string_view text)
{
    // One report only: a break during the report of a failed write waits.
    sigset_t breaks;
    sigemptyset(&breaks);
    sigaddset(&breaks, SIGINT);
    sigaddset(&breaks, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &breaks, nullptr);

    BeforeEnd::StopPainting();
    PosixSystem system;
    Report::Write(number, text, system);
    EndProcess(exit_fatal);
}
