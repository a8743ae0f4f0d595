#pragma once
// The steps of the graphics service's Init that can fail, each with the
// notice it shows and what follows once the notice is dismissed: the same for
// every layer with a window (X11, Win32).

#include "services/runtime.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace StartFailures {

enum class Step : std::uint8_t { window_type, event, lock, thread, window };

struct Failure {
    Step step;
    std::string_view text;     // the notice's text
    std::string_view caption;  // the notice's caption; empty for the system's own
    bool ends_process;         // with status 9; otherwise Init gives false
};

// What the system's own caption reads.
inline constexpr std::string_view default_caption = "Error";

inline constexpr Failure failures[] = {
    {Step::window_type, "Win class was not registered", "", true},
    {Step::event, "Event not created", "Graph", false},
    {Step::lock, "Mutex not created", "Graph", false},
    {Step::thread, "Graph server not run", "Graph", false},
    // Init waits for the window's thread, which cannot make it give false.
    {Step::window, "Couldn't create main window", "", true},
};

constexpr const Failure& Of(Step step)
{
    return failures[static_cast<std::size_t>(step)];
}

// Shows the step's notice through the layer's `show(text, caption)` and,
// once it is dismissed, ends the process where the step does so; otherwise
// returns, for Init to give false.
template <typename Show>
void Fail(Step step, Show show)
{
    const Failure& failure = Of(step);
    show(failure.text, failure.caption);
    if (failure.ends_process)
        Runtime::EndProcess(Runtime::exit_fatal);
}

// The window's thread's failure, which always ends the process.
template <typename Show>
[[noreturn]] void FailWindow(Show show)
{
    static_assert(Of(Step::window).ends_process);
    Fail(Step::window, show);
    Runtime::EndProcess(Runtime::exit_fatal);  // not reached
}

}  // namespace StartFailures
