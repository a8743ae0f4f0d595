// Runs a program to its end and writes what the run cost to a file, as one
// line of JSON: wall time, user and system CPU, peak resident memory and the
// exit status.
//
//   measure_run RESULT_FILE PROGRAM [ARGUMENTS...]
//
// A process of its own, and a small one, because a child takes its parent's
// resident high-water mark with it across exec: started straight from the
// benchmark script's interpreter, every program would seem to need at least
// as much memory as the interpreter.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

double Seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double Seconds(const timespec& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: measure_run RESULT_FILE PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }

    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ);
    if (spawned != 0) {
        std::fprintf(stderr, "measure_run: %s: %s\n", argv[2], std::strerror(spawned));
        return 2;
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) == -1) {
        if (errno != EINTR) {
            std::perror("measure_run: wait4");
            return 2;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);

    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::FILE* result = std::fopen(argv[1], "w");
    if (result == nullptr) {
        std::perror("measure_run: result file");
        return 2;
    }
    std::fprintf(result,
                 "{\"wall_s\": %.6f, \"user_s\": %.6f, \"system_s\": %.6f, "
                 "\"peak_rss_kib\": %ld, \"exit_status\": %d}\n",
                 Seconds(end) - Seconds(start), Seconds(usage.ru_utime), Seconds(usage.ru_stime),
                 usage.ru_maxrss, exit_status);
    return std::fclose(result) == 0 ? 0 : 2;
}
