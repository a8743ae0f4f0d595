#pragma once
// The real binary as a process: its exit status and the exact bytes it
// wrote to standard output and standard error. The process ends with the
// test program, however that ends (a time-out's kill included).

#include <chrono>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace TestSupport {

struct ProcessOptions {
    std::vector<std::string> environment;  // the whole environment, "NAME=value"
    std::string working_directory;         // empty: the test's own
    std::string stdout_path;               // empty: captured through a pipe
    std::string stderr_path;               // empty: captured through a pipe
    bool stdout_reader_gone = false;       // standard output a pipe whose reader has closed it
    // Standard error a pipe that is full until Wait() reads it: the process
    // stops at its first write there, for the test to look at it meanwhile.
    bool stderr_full = false;
    // Standard descriptors (0, 1, 2) closed when it starts, as `2>&-` does.
    std::vector<int> closed;
    // The signal the process gets when the test program ends before it.
    int parent_death_signal = SIGKILL;
};

struct ProcessResult {
    int exit_status = -1;  // -1 when a signal ended it
    int signal = 0;
    std::string out, err;
    std::chrono::duration<double> elapsed{};
};

class Process {
public:
    Process(const std::vector<std::string>& command, const ProcessOptions& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Id() const { return pid_; }
    void Signal(int signal_number) const;
    // Not yet ended: neither gone nor waiting to be reaped.
    bool Running() const;
    // Every thread of the process asleep, waiting for something (input, say).
    bool AtRest() const;
    // With `stderr_full`: a thread of the process waits to write to standard error.
    bool WritingToFullStandardError() const;
    ProcessResult Wait();  // reads both streams to their end, then reaps the process

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::size_t filler_ = 0;  // bytes put into a full standard error before the process's own
    std::chrono::steady_clock::time_point started_;
    bool reaped_ = false;
};

// Runs the command to its end.
ProcessResult RunToEnd(const std::vector<std::string>& command, const ProcessOptions& options);

}  // namespace TestSupport
