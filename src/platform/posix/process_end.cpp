// The end of the process on Linux, and the report that comes before it
// after a break or a failed write. Everything here may run inside a signal
// handler, so it uses async-signal-safe calls only.

#include "files.h"
#include "core/report.h"
#include "services/runtime.h"

#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

class PosixSystem : public Posix::FileCalls {
public:
    void WriteError(std::string_view bytes) { Posix::WriteAll(STDERR_FILENO, bytes); }
    std::uint64_t ProcessId() { return static_cast<std::uint64_t>(getpid()); }
    std::uint64_t UnixTime()
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<std::uint64_t>(now.tv_sec);
    }
};

}  // namespace

void Runtime::EndProcess(int status)
{
    // Not exit(): a thread of the graphics layer may still run and use what
    // exit() would tear down; the process takes it with it as it ends. It
    // has every signal blocked, so a report always runs on the program's
    // thread, which paints no more while it does.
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

    PosixSystem system;
    Report::Write(number, text, system);
    EndProcess(exit_fatal);
}
