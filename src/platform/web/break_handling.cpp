// Ctrl+C and Ctrl+Break in a page, and the page's Break control: the end of
// the program with the report. The page's window thread takes the keys and
// the control (page.js) and tells the program's thread (worker.js).

#include "core/report.h"
#include "services/runtime.h"
#include "web.h"

#include <emscripten.h>

namespace {

EM_JS(bool, BreakPressed, (), { return Module.program.breakPressed; });

}  // namespace

void Web::EndIfBroken()
{
    if (BreakPressed())
        Runtime::Abort(Runtime::user_break, Report::user_break_text);
}
