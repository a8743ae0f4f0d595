#include "process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

Process::Process(const std::vector<std::string>& command, const ProcessOptions& options)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> arguments, environment;
    for (const auto& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    for (const auto& variable : options.environment)
        environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);

    int stdout_file = -1;
    if (!options.stdout_path.empty()) {
        stdout_file = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (stdout_file < 0)
            throw std::runtime_error("cannot open " + options.stdout_path);
    }
    if (options.stdout_reader_gone) {
        close(out[0]);
        out[0] = -1;
    }

    started_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(stdout_file >= 0 ? stdout_file : out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // No input; an empty one rather than none, or the next file opened would take descriptor 0.
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
            _exit(126);
        execve(arguments[0], arguments.data(), environment.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (stdout_file >= 0)
        close(stdout_file);
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    out_ = out[0];
    err_ = err[0];
}

Process::~Process()
{
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        close(out_);
    if (err_ >= 0)
        close(err_);
}

void Process::Signal(int signal_number) const
{
    kill(pid_, signal_number);
}

ProcessResult Process::Wait()
{
    ProcessResult result;
    pollfd streams[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        if (poll(streams, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int at = 0; at < 2; ++at) {
            if (streams[at].fd < 0 || streams[at].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t count = read(streams[at].fd, buffer, sizeof buffer);
            if (count > 0) {
                texts[at]->append(buffer, static_cast<std::size_t>(count));
            } else {
                close(streams[at].fd);
                streams[at].fd = -1;
            }
        }
    }
    out_ = err_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    result.elapsed = std::chrono::steady_clock::now() - started_;
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

ProcessResult RunToEnd(const std::vector<std::string>& command, const ProcessOptions& options)
{
    return Process(command, options).Wait();
}

}  // namespace TestSupport
