#pragma once
// What each step of the graphics service's Init that can fail must show, and
// what must follow once its notice is dismissed: the tests' own table, for
// the window on X11 and the Windows build under Wine alike. Written out here
// apart from the program's table (start_failures.h), so that a text changed
// there fails the tests until it is changed here too, on purpose.

#include "core/start_failures.h"

#include <optional>
#include <string_view>

namespace ExpectedNotices {

// Standard output when Init gives false: the failure line, CR LF.
inline constexpr std::string_view failure_line = "Sorry, graphics doesn't work\r\n";

struct Notice {
    StartFailures::Step step;
    std::string_view name;             // the step, as the test programs are told it
    std::string_view text;
    std::string_view caption;          // as shown: "Error", the system's own, where the step has none
    int exit_status;                   // 9: the process ends at once; 0: Init gives false
    std::string_view standard_output;  // all of it, to the end of the process
};

inline constexpr Notice notices[] = {
    {StartFailures::Step::window_type, "window_type", "Win class was not registered", "Error", 9, ""},
    {StartFailures::Step::event, "event", "Event not created", "Graph", 0, failure_line},
    {StartFailures::Step::lock, "lock", "Mutex not created", "Graph", 0, failure_line},
    {StartFailures::Step::thread, "thread", "Graph server not run", "Graph", 0, failure_line},
    // Init waits for the window's thread, so the failure line never comes.
    {StartFailures::Step::window, "window", "Couldn't create main window", "Error", 9, ""},
};

// The step of that name, for the test programs that make it fail.
constexpr std::optional<StartFailures::Step> StepNamed(std::string_view name)
{
    for (const Notice& notice : notices)
        if (notice.name == name)
            return notice.step;
    return std::nullopt;
}

}  // namespace ExpectedNotices
