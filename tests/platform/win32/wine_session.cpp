#include "wine_session.h"

#include "await.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace WineTesting {

namespace {

std::unique_ptr<WineSession> the_session;
TestSupport::Connection viewer;
int viewer_errors = 0;

int CountError(::Display*, XErrorEvent*)
{
    ++viewer_errors;
    return 0;
}

// Whether the process's environment holds `variable` ("NAME=value").
bool HasVariable(const std::filesystem::path& process, const std::string& variable)
{
    std::ifstream environ(process / "environ", std::ios::binary);
    for (std::string entry; std::getline(environ, entry, '\0');)
        if (entry == variable)
            return true;
    return false;
}

// Wine's processes leave the test program's tree (each in a session of its
// own), and outlive their server. A watcher, made before any of them, waits
// for the test program to end, however it ends (the pipe's other end closes
// with it), then ends every process of the prefix.
void WatchOverPrefix(const std::string& prefix_variable)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t watcher = fork();
    if (watcher < 0)
        throw std::runtime_error("fork failed");
    if (watcher == 0) {
        close(ends[1]);
        // Not to hold the test program's output open past its end.
        const int nowhere = open("/dev/null", O_RDWR);
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
        setsid();  // out of reach of a signal to the test program's group
        char byte;
        while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
        for (bool found = true; found;) {
            found = false;
            std::error_code none;
            for (const auto& process : std::filesystem::directory_iterator("/proc", none)) {
                const std::string name = process.path().filename();
                if (name.find_first_not_of("0123456789") != std::string::npos || !HasVariable(process.path(), prefix_variable))
                    continue;
                kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
                found = true;
            }
            usleep(100000);
        }
        _exit(0);
    }
    close(ends[0]);
    // ends[1] stays open as long as the test program runs.
}

// Debian's Wine keeps its server's socket and lock in a folder that the
// prefix's file `wineserver` (readable by its owner alone) names, relative to
// /tmp; where that file is missing, it makes one like /tmp/wine-XXXXXX and
// names it there, and leaves it behind. Named here first, the folder lies in
// the session's and goes with it. (TMPDIR would take the place of /tmp, but
// Wine 10 of Debian 13 fails to start where TMPDIR is set.) Where
// /run/user/UID is, Wine keeps the folder under it instead.
void NameServerFolder(const std::filesystem::path& prefix, const std::filesystem::path& folder)
{
    const auto file = prefix / "wineserver";
    {
        std::ofstream name(file, std::ios::binary);
        name << std::filesystem::relative(folder, std::filesystem::canonical("/tmp")).string();
        if (!name.flush())
            throw std::runtime_error("cannot write " + file.string());
    }
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
}

}  // namespace

WineSession::WineSession() : display_(std::make_unique<TestSupport::VirtualDisplay>(WINE_SCREEN))
{
    std::filesystem::create_directory(root_ / "prefix");
    WatchOverPrefix("WINEPREFIX=" + (root_ / "prefix").string());
    NameServerFolder(root_ / "prefix", root_ / "server");
    environment_ = {
        "DISPLAY=" + display_->Name(),
        "WINEPREFIX=" + (root_ / "prefix").string(),
        // Quiet but for the one error by which Wine says that it could not
        // start a process (wine_start.h).
        "WINEDEBUG=-all,err+virtual",
        // No installer dialogs for components the programs do not use.
        "WINEDLLOVERRIDES=mscoree,mshtml=d",
        "HOME=" + root_.string(),
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "LANG=C.UTF-8",
    };
    // A persistent server first: without it every wine start waits for one,
    // and capturing standard error of `wine` can hang for seconds. It stays
    // in the foreground, the test program's child, so it ends with it; it is
    // up once its socket is in the folder it works in.
    TestSupport::ProcessOptions server_options;
    server_options.environment = environment_;
    server_options.working_directory = root_.string();
    server_options.stdout_path = server_options.stderr_path = "/dev/null";
    server_ = std::make_unique<TestSupport::Process>(WineCommand(WINESERVER_PROGRAM, {"-f", "-p"}), server_options);
    const auto server_socket = [this] {
        std::error_code none;
        return std::filesystem::exists("/proc/" + std::to_string(server_->Id()) + "/cwd/socket", none);
    };
    if (!TestSupport::Await([&] { return server_socket() || !server_->Running(); }) || !server_->Running())
        throw std::runtime_error("the wineserver did not start");
    // The first program run in the new prefix has Wine make it, services and
    // all, and waits for that. (`wineboot --init` as the first program starts
    // the services a second time.) That program sets the debugger up: a
    // program that crashes ends with a backtrace on standard output, not
    // with a box on the display that no one would dismiss. Then Wine is
    // told to use its X11 driver alone, as the tests give it an X display or
    // none: where it has none, Wine 10 would try its Wayland driver next,
    // which says on standard error that it finds no Wayland either.
    RunWineTool(WineCommand(WINE_PROGRAM, {"reg", "add", R"(HKCU\Software\Wine\WineDbg)", "/v",
                                           "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f"}));
    RunWineTool(WineCommand(WINE_PROGRAM, {"reg", "add", R"(HKCU\Software\Wine\Drivers)", "/v", "Graphics",
                                           "/d", "x11", "/f"}));
    // The display's scale, as Windows' display settings set it: Wine reads
    // it when a program starts.
    if (log_pixels != 96)
        RunWineTool(WineCommand(WINE_PROGRAM, {"reg", "add", R"(HKCU\Control Panel\Desktop)", "/v", "LogPixels",
                                               "/t", "REG_DWORD", "/d", std::to_string(log_pixels), "/f"}));
}

WineSession::~WineSession()
{
    // The server ends every Wine process with it; its folder, and the
    // prefix's, go with `folder_`.
    try {
        RunWineTool(WineCommand(WINESERVER_PROGRAM, {"-k"}));
    } catch (...) {
    }
    server_.reset();
}

// Wine's tools leave servers and helper processes behind that keep every
// inherited descriptor open, so their output goes nowhere rather than into
// pipes that would never reach their end.
void WineSession::RunWineTool(const std::vector<std::string>& command) const
{
    std::vector<char*> arguments, environment;
    for (const auto& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    for (const auto& variable : environment_)
        environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, root_.c_str());
    pid_t tool = -1;
    const int failed = posix_spawn(&tool, arguments[0], &actions, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot run " + command[0]);
    int status = 0;
    while (waitpid(tool, &status, 0) < 0 && errno == EINTR) {
    }
}

// A program of Wine's, behind the runner that makes 32-bit Wine available
// where there is one. The server too: it opens the programs' files for them,
// so it must see what they see.
std::vector<std::string> WineSession::WineCommand(const char* wine_program,
                                                  const std::vector<std::string>& arguments)
{
    std::vector<std::string> command;
    if (std::string_view(WINE_RUNNER) != "")
        command.push_back(WINE_RUNNER);
    command.push_back(wine_program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::vector<std::string> WineSession::Command(const std::string& program,
                                              const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command = {std::string(WINDOWS_PROGRAMS) + "/" + program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return WineCommand(WINE_PROGRAM, command);
}

std::filesystem::path WineSession::NewWorkingDirectory(const std::string& name) const
{
    const auto directory = root_ / "runs" / name;
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory;
}

TestSupport::ProcessOptions WineSession::Options(const std::filesystem::path& directory) const
{
    TestSupport::ProcessOptions options;
    options.environment = environment_;
    options.working_directory = directory.string();
    return options;
}

WineSession& Session()
{
    if (!the_session)
        the_session = std::make_unique<WineSession>();
    return *the_session;
}

void EndSession()
{
    viewer.reset();
    the_session.reset();
}

::Display* Viewer()
{
    if (!viewer) {
        viewer = TestSupport::Connect(Session().Display());
        XSetErrorHandler(CountError);
    }
    return viewer.get();
}

int ViewerErrors()
{
    return viewer_errors;
}

void PressKey(Window window, unsigned long keysym, unsigned long modifier_keysym)
{
    ::Display* display = Viewer();
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    const KeyCode key = XKeysymToKeycode(display, keysym);
    const KeyCode modifier = modifier_keysym != 0 ? XKeysymToKeycode(display, modifier_keysym) : 0;
    if (modifier != 0)
        XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    if (modifier != 0)
        XTestFakeKeyEvent(display, modifier, False, CurrentTime);
    XSync(display, False);
}

void RequestClose(Window window)
{
    TestSupport::SendCloseRequest(Viewer(), window);
}

namespace {

// Pings the window as a window manager does (_NET_WM_PING), and waits for
// Wine's answer on the root window.
bool Ping(::Display* display, Window window, long token)
{
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = protocols;
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(ping);
    request.xclient.data.l[1] = token;
    request.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &request);
    XSync(display, False);
    return TestSupport::Await([&] {
        XEvent answer;
        while (XCheckTypedWindowEvent(display, root, ClientMessage, &answer))
            if (answer.xclient.message_type == protocols && answer.xclient.data.l[0] == static_cast<long>(ping) &&
                answer.xclient.data.l[1] == token)
                return true;
        return false;
    });
}

}  // namespace

bool AwaitEventsHandled(Window window)
{
    ::Display* display = Viewer();
    static long token = 0;
    // Only the answers are wanted, but they come with the root's other news.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const bool answered = Ping(display, window, ++token) && Ping(display, window, ++token);
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    XSync(display, True);
    return answered;
}

}  // namespace WineTesting
