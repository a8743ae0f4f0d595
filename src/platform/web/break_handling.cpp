// Ctrl+C and Ctrl+Break in a page, and the page's Break control: the end of
// the program with the report.

#include "../report.h"
#include "../runtime.h"
#include "web.h"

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
