// The end of the process after a break or a failed write: the report on
// standard error, "errinfo.$$$", exit status 9. Everything here may run
// inside a signal handler, so it uses async-signal-safe calls only.

#include "break_handling.h"

#include "../report.h"
#include "../runtime.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

void WriteAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Writes a new file beside the name and renames it over the name, so a link
// planted under that name is replaced itself and its target left untouched.
bool WriteErrinfo(std::uint32_t number, std::string_view text)
{
    const auto process_id = static_cast<std::uint64_t>(getpid());
    Report::Text temporary_name;
    temporary_name << Report::errinfo_name << ".";
    temporary_name.Decimal(process_id) << ".tmp";
    const char* temporary = temporary_name.CString();

    unlink(temporary);  // a leftover of an earlier process with the same id
    const int file = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0)
        return false;

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto content = Report::ErrinfoContent(number, text, process_id,
                                                static_cast<std::uint64_t>(now.tv_sec));
    const std::string_view bytes = content.View();
    const bool written = write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    const bool closed = close(file) == 0;
    if (written && closed && rename(temporary, Report::errinfo_name) == 0)
        return true;
    unlink(temporary);
    return false;
}

void OnBreak(int)
{
    Runtime::Abort(Runtime::user_break, Report::user_break_text);
}

}  // namespace

void Posix::InstallBreakHandling()
{
    struct sigaction action{};
    action.sa_handler = OnBreak;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGQUIT);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void Runtime::Abort(std::uint32_t number, std::string_view text)
{
    // One report only: a break during the report of a failed write waits.
    sigset_t breaks;
    sigemptyset(&breaks);
    sigaddset(&breaks, SIGINT);
    sigaddset(&breaks, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &breaks, nullptr);

    WriteAll(STDERR_FILENO, Report::ReportLine(number, text).View());
    WriteAll(STDERR_FILENO, "\r\n");
    WriteAll(STDERR_FILENO, WriteErrinfo(number, text) ? Report::file_created_line
                                                        : Report::file_failed_line);
    _exit(exit_fatal);
}

void Runtime::AbortOnWriteError(std::uint32_t error_code)
{
    const auto text = Report::HardDeviceError(error_code);
    Abort(io_exception, text.View());
}
