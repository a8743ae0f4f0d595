// Ctrl+C and Ctrl+Break in a page, the page's Break control, and the end of
// the program after a break: the report on the console panel, exit status 9.
// A page has no current directory, so no diagnostic file is written and the
// report says so.

#include "../report.h"
#include "../runtime.h"
#include "web.h"

#include <cstdlib>
#include <emscripten.h>

namespace {

// The key goes no further (no copy, no other shortcut) while the program
// runs. C is matched by its place on the keyboard as well as by its value,
// so it breaks on every layout (the value is another letter on a Cyrillic
// one). Ctrl+Break reaches a page as the Pause key ("Cancel" with Ctrl).
// The Break control is for screens with no keyboard.
EM_JS(void, ListenForBreakKeys, (), {
    Module.breakPressed = false;
    if (Module.breakListener)
        return;
    Module.breakListener = (event) => {
        const isBreak = (event.ctrlKey && (event.key.toLowerCase() == "c" || event.code == "KeyC")) ||
                        event.code == "Pause" || event.key == "Pause" || event.key == "Cancel";
        if (!isBreak || !Module.page.running)
            return;
        event.preventDefault();
        Module.breakPressed = true;
    };
    document.addEventListener("keydown", Module.breakListener);
    document.getElementById("break").addEventListener("click", () => {
        if (Module.page.running)
            Module.breakPressed = true;
    });
});

EM_JS(bool, BreakPressed, (), { return Module.breakPressed; });

// Tells the page that the run ends by the program's own exit, not by a fault.
EM_JS(void, ReportExit, (int status), { Module.page.exiting(status); });

}  // namespace

void Web::ListenForBreak()
{
    ListenForBreakKeys();
}

void Web::EndIfBroken()
{
    if (BreakPressed())
        Runtime::Abort(Runtime::user_break, Report::user_break_text);
}

void Runtime::Abort(std::uint32_t number, std::string_view text)
{
    Web::Write(Web::Stream::error, Report::ReportLine(number, text).View());
    Web::Write(Web::Stream::error, "\r\n");
    Web::Write(Web::Stream::error, Report::file_failed_line);
    // Ends the run where it stands: the page sees exit status 9.
    ReportExit(exit_fatal);
    std::_Exit(exit_fatal);
}
