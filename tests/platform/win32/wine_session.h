#pragma once
// One Wine prefix on one private X server for the whole test program: a
// fresh prefix takes seconds to make, so it is made once, with its
// wineserver kept running, and removed at the end. The prefix lies in the
// build tree, and the wineserver is the test program's child: killed, the
// test program takes the server and every Wine process with it.

#include "process.h"
#include "temporary_directory.h"
#include "virtual_display.h"

#include <X11/Xlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace WineTesting {

// The session's display, as the build of the test program sets it
// (WINE_SCREEN, the X screen; WINE_LOG_PIXELS, the DPI Windows' display
// settings give it), and the whole scale at which the program's window
// shows there (WINE_DISPLAY_SCALE).
inline constexpr unsigned log_pixels = WINE_LOG_PIXELS;
inline constexpr int display_scale = WINE_DISPLAY_SCALE;

class WineSession {
public:
    WineSession();
    ~WineSession();
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    const TestSupport::VirtualDisplay& Display() const { return *display_; }
    // The environment of every process run under Wine.
    const std::vector<std::string>& Environment() const { return environment_; }
    // The command that runs a Windows program of the build under test.
    std::vector<std::string> Command(const std::string& program, const std::vector<std::string>& arguments = {}) const;
    // A fresh, empty working directory for one run.
    std::filesystem::path NewWorkingDirectory(const std::string& name) const;
    // Options for a run in `directory`.
    TestSupport::ProcessOptions Options(const std::filesystem::path& directory) const;

private:
    static std::vector<std::string> WineCommand(const char* wine_program,
                                                const std::vector<std::string>& arguments);
    void RunWineTool(const std::vector<std::string>& command) const;

    std::unique_ptr<TestSupport::VirtualDisplay> display_;
    TestSupport::TemporaryDirectory folder_{"diamond-wine"};
    std::filesystem::path root_ = folder_.Path();
    std::vector<std::string> environment_;
    std::unique_ptr<TestSupport::Process> server_;
};

// The session of this test program, made on first use.
WineSession& Session();

// Ends the session: its wineserver, its prefix, its X server.
void EndSession();

// The X connection the tests read back through; X errors on it (a window
// that has just gone) are counted rather than ending the test program.
::Display* Viewer();
int ViewerErrors();

// Presses and releases a key on the X server, as a user would, with the
// keyboard focus on `window`.
void PressKey(Window window, unsigned long keysym, unsigned long modifier_keysym = 0);

// Asks the window to close, as a window manager's close button does.
void RequestClose(Window window);

// Proof that the program's window's thread has handled every event sent to
// the window before, and the messages they made: it answers a ping when it
// waits for messages, so the answer to a second ping, sent once the first
// was answered, comes after it has dispatched those messages.
bool AwaitEventsHandled(Window window);

}  // namespace WineTesting
