// Breaks from the console (Ctrl+C, and Ctrl+\ as our Ctrl+Break) end the program with the report.

#include "break_handling.h"

#include "core/report.h"
#include "services/runtime.h"

#include <csignal>

namespace {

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
