// The console service in a page: standard output and standard error go to
// the console panel (and the browser's console), byte for byte.

#include "core/console.h"
#include "web.h"

#include <cstddef>
#include <emscripten.h>

namespace {

// Each byte becomes one character, so the panel holds exactly what was
// written; the page's window thread shows it (page.js).
EM_JS(void, SendToPanel, (int stream, const char* bytes, std::size_t size), {
    let text = "";
    for (let at = 0; at < size; ++at)
        text += String.fromCharCode(HEAPU8[bytes + at]);
    Module.program.tell({kind : "write", stream : stream, text : text});
});

}  // namespace

void Web::Write(Stream stream, std::string_view bytes)
{
    SendToPanel(static_cast<int>(stream), bytes.data(), bytes.size());
}

void Console::WriteStandardOutput(std::string_view bytes)
{
    Web::Write(Web::Stream::output, bytes);
}
