#include "standard_descriptors.h"

#include "services/runtime.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void Posix::CoverClosedStandardDescriptors()
{
    const struct {
        int descriptor;
        int stand_in_mode;
    } standard[] = {{STDIN_FILENO, O_WRONLY}, {STDOUT_FILENO, O_RDONLY}, {STDERR_FILENO, O_RDONLY}};
    for (const auto& [descriptor, mode] : standard) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: this one, as those below it are open.
        const int stand_in = open("/dev/null", mode | O_NOCTTY);
        // No /dev/null (a bare root): better no run than a report written
        // into whatever would come next under this number.
        if (stand_in != descriptor)
            _exit(Runtime::exit_fatal);
    }
}
