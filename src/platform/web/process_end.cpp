// The end of the program in a page: the report on the console panel, and
// the exit status the page shows. A page has no current directory, so no
// diagnostic file is written and the report says so.

#include "core/report.h"
#include "services/runtime.h"
#include "web.h"

#include <cstdlib>
#include <emscripten.h>

namespace {

// Tells the program's thread that the run ends by the program's own exit,
// not by a fault (worker.js).
EM_JS(void, TellOfExit, (int status), { Module.program.exitStatus = status; });

// A page has no files: the report says the file could not be created.
class PageSystem {
public:
    void WriteError(std::string_view bytes) { Web::Write(Web::Stream::error, bytes); }
    std::uint64_t ProcessId() { return 0; }
    std::uint64_t UnixTime() { return 0; }
    bool CreateNew(const char*) { return false; }
    bool WriteToFile(std::string_view) { return false; }
    bool CloseFile() { return false; }
    bool Rename(const char*, const char*) { return false; }
    void Remove(const char*) {}
};

}  // namespace

void Runtime::EndProcess(int status)
{
    // Ends the run where it stands (std::_Exit throws out of the module and
    // leaves it ready for another run); the page shows the status.
    TellOfExit(status);
    std::_Exit(status);
}

void Runtime::Abort(std::uint32_t number, std::string_view text)
{
    PageSystem system;
    Report::Write(number, text, system);
    EndProcess(exit_fatal);
}
