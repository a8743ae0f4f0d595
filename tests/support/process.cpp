/*
 * Starts a command in a forked child with its input on /dev/null and its output and error on pipes
 * or in files, then lets a test watch the child through /proc and collect it. Process owns the
 * child and the pipes' read ends. Wait drains both pipes to end of file, reaps the child, and
 * records its exit status or signal and the elapsed time. The destructor kills and reaps a child
 * that Wait never reaped. Standard error can be prefilled so that the child's writes to it block;
 * Wait strips that filler again.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

namespace {

// Fills the pipe to its last byte; gives how many bytes that took.
std::size_t FillPipe(int write_end)
{
    // Shrinks the pipe to 4096 bytes so little filler is needed, and makes it non-blocking so the
    // loop ends on EAGAIN instead of hanging.
    fcntl(write_end, F_SETPIPE_SZ, 4096);
    const int flags = fcntl(write_end, F_GETFL);
    fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, '.');
    std::size_t filled = 0;
    for (;;) {
        const ssize_t count = write(write_end, filler.data(), filler.size());
        if (count > 0) {
            filled += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            // A write of a single byte can still fit where a larger one cannot.
            if (write(write_end, filler.data(), 1) == 1) {
                ++filled;
                continue;
            }
            break;
        }
        break;
    }
    // Restores blocking: the child shares this open file, so its writes then wait on the full pipe
    // instead of failing with EAGAIN.
    fcntl(write_end, F_SETFL, flags);
    return filled;
}

}  // namespace

Process::Process(const std::vector<std::string>& command, const ProcessOptions& options)
{
    int out[2], err[2];
    // O_CLOEXEC keeps the original pipe ends out of the executed program; only the copies the
    // child makes with dup2 survive exec.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Filled before fork while nothing reads the pipe; Wait later reads these filler bytes first,
    // ahead of the child's output.
    if (options.stderr_full)
        filler_ = FillPipe(err[1]);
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
    int stderr_file = -1;
    if (!options.stderr_path.empty()) {
        stderr_file = open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (stderr_file < 0)
            throw std::runtime_error("cannot open " + options.stderr_path);
    }
    // With no read end left, the child's writes to standard output end it by SIGPIPE, whose
    // default action the child restores below.
    if (options.stdout_reader_gone) {
        close(out[0]);
        out[0] = -1;
    }

    // Timed from just before fork, so the elapsed time includes starting the program.
    started_ = std::chrono::steady_clock::now();
    const pid_t test_program = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Ends with the test program, also when a time-out kills it. (The
        // signal comes when the thread that started this process ends: the
        // tests start their processes from the thread that runs the tests.)
        prctl(PR_SET_PDEATHSIG, options.parent_death_signal);
        // If the test program died before prctl took effect, no death signal would ever come, so
        // the child stops here instead of running on.
        if (getppid() != test_program)
            _exit(127);
        signal(SIGPIPE, SIG_DFL);
        // Files, when given, take the place of the pipes; the copies made by dup2 do not carry
        // close-on-exec.
        dup2(stdout_file >= 0 ? stdout_file : out[1], STDOUT_FILENO);
        dup2(stderr_file >= 0 ? stderr_file : err[1], STDERR_FILENO);
        // No input; an empty one rather than none, or the next file opened would take descriptor 0.
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        if (nothing != STDIN_FILENO)
            close(nothing);
        // Closed after the dup2 calls, so a standard descriptor named here stays closed in the
        // program.
        for (const int descriptor : options.closed)
            close(descriptor);
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
            _exit(126);
        // execve takes arguments[0] as a path with no PATH search; status 127 marks a failed exec
        // or a vanished parent, and 126 a failed chdir.
        execve(arguments[0], arguments.data(), environment.data());
        _exit(127);
    }
    // The parent drops its write ends so that Wait sees end of file once every holder left in the
    // child's processes has closed them.
    close(out[1]);
    close(err[1]);
    if (stdout_file >= 0)
        close(stdout_file);
    if (stderr_file >= 0)
        close(stderr_file);
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    // out_ is -1 when the stdout reader was closed, and Wait then never polls that stream.
    out_ = out[0];
    err_ = err[0];
}

Process::~Process()
{
    // Kills and reaps a child that Wait never reaped, so none is left running or as a zombie.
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

bool Process::Running() const
{
    if (reaped_)
        return false;
    siginfo_t info{};
    // WNOWAIT leaves an exited child for Wait to reap, and si_pid stays 0 while no exit has
    // happened; a failed waitid also counts as not running.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool Process::AtRest() const
{
    // At rest means every thread is in state S, and at least one thread exists.
    const std::string tasks_folder = "/proc/" + std::to_string(pid_) + "/task";
    const std::unique_ptr<DIR, int (*)(DIR*)> tasks(opendir(tasks_folder.c_str()), closedir);
    if (!tasks)
        return false;
    int asleep = 0;
    while (const dirent* task = readdir(tasks.get())) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks_folder + "/" + task->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The line reads "pid (name) state …", so the state is two characters past the last ')'.
        const auto name_end = line.rfind(')');  // the name may hold spaces
        // Any other state, or a stat file that could not be read because the thread has gone,
        // means not at rest.
        if (name_end == std::string::npos || name_end + 2 >= line.size() || line[name_end + 2] != 'S')
            return false;
        ++asleep;
    }
    return asleep > 0;
}

bool Process::WritingToFullStandardError() const
{
    struct stat pipe{};
    // The parent's read end and the child's write end share one pipe inode, which /proc fd links
    // show as pipe:[inode].
    if (err_ < 0 || fstat(err_, &pipe) != 0)
        return false;
    const std::string process = "/proc/" + std::to_string(pid_);
    const std::string pipe_name = "pipe:[" + std::to_string(pipe.st_ino) + "]";
    const std::unique_ptr<DIR, int (*)(DIR*)> tasks(opendir((process + "/task").c_str()), closedir);
    if (!tasks)
        return false;
    while (const dirent* task = readdir(tasks.get())) {
        if (task->d_name[0] == '.')
            continue;
        // "number first-argument ...": the call the thread waits in, if any.
        std::ifstream call(process + "/task/" + task->d_name + "/syscall");
        long number = -1;
        std::string descriptor;
        // Only threads blocked in write or writev count; a running thread's file does not start
        // with a number.
        if (!(call >> number >> descriptor) || (number != SYS_write && number != SYS_writev))
            continue;
        char target[64] = {};
        // The first argument is printed in hex with a 0x prefix, which stol in base 16 accepts.
        const std::string link = process + "/fd/" + std::to_string(std::stol(descriptor, nullptr, 16));
        // readlink adds no terminator; the zeroed buffer, read one byte short, supplies it.
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && pipe_name == target)
            return true;
    }
    return false;
}

ProcessResult Process::Wait()
{
    ProcessResult result;
    // Both pipes are read together, so a child that fills one while the test reads the other
    // cannot stall.
    pollfd streams[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        // A signal interrupting poll is retried; any other error stops reading.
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
                // End of file or a read error closes that stream, and poll ignores the negative
                // descriptor from then on.
                close(streams[at].fd);
                streams[at].fd = -1;
            }
        }
    }
    // Both ends are already closed, and clearing them keeps the destructor from closing them
    // again.
    out_ = err_ = -1;
    // Drops the filler_ bytes that FillPipe wrote ahead of the child's own error output.
    result.err.erase(0, filler_);
    int status = 0;
    // The child is reaped only after both pipes close, so the elapsed time covers all output and
    // the exit.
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
    // Wait reaps the temporary, so its destructor sends no kill.
    return Process(command, options).Wait();
}

}  // namespace TestSupport
