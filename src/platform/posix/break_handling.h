#pragma once

namespace Posix {

// Ctrl+C (SIGINT) and Ctrl+\ (SIGQUIT, our Ctrl+Break) end the program with
// the report; a write to a pipe whose reader has gone fails with EPIPE
// instead of killing the process silently. SIGHUP and SIGTERM keep their defaults.
void InstallBreakHandling();

}  // namespace Posix
