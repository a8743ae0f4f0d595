// The process on Windows: start-up, break handling, the end of the process
// and the report that comes before it after a break or a failed write, and
// the console and timing services. A break arrives on a thread that the
// system starts for the console's control event, while the program's thread
// goes on, maybe to its own end.

#include "process.h"

#include "services/Lib.h"
#include "core/console.h"
#include "core/report.h"
#include "services/runtime.h"
#include "handles.h"
#include "service.h"

#include <algorithm>

namespace {

// Whoever comes first ends the process: a report under way is finished
// before the process ends, and a run that is ending is not cut into by a
// report. Whoever comes second waits for the first to end the process.
void ClaimTheEnd()
{
    static volatile LONG claimed = 0;
    if (InterlockedExchange(&claimed, 1) != 0)
        for (;;)
            Sleep(INFINITE);
}

[[noreturn]] void EndNow(int status)
{
    // The window goes with its thread, just before the process ends.
    Win32Graph::EndWindowThread();
    ExitProcess(static_cast<UINT>(status));
}

class Win32System {
public:
    void WriteError(std::string_view bytes)
    {
        Win32::WriteAll(GetStdHandle(STD_ERROR_HANDLE), bytes);
    }
    std::uint64_t ProcessId() { return GetCurrentProcessId(); }
    std::uint64_t UnixTime()
    {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
        constexpr std::uint64_t ticks_at_1970 = 116'444'736'000'000'000;  // 100 ns since 1601
        return (ticks - ticks_at_1970) / 10'000'000;
    }
    bool CreateNew(const char* name)
    {
        HANDLE created =
            CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE)
            return false;
        file_.reset(created);
        return true;
    }
    bool WriteToFile(std::string_view bytes) { return Win32::WriteAll(file_.get(), bytes) == 0; }
    bool CloseFile()
    {
        const bool on_disk = FlushFileBuffers(file_.get()) != 0;
        return CloseHandle(file_.release()) != 0 && on_disk;
    }
    bool Rename(const char* from, const char* to)
    {
        return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
    }
    void Remove(const char* name) { DeleteFileA(name); }

private:
    Win32::Handle file_;
};

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        Runtime::Abort(Runtime::user_break, Report::user_break_text);
    default:
        return FALSE;  // close, logoff, shutdown: the system's own handling
    }
}

}  // namespace

void Win32::RunProcess(void (*program)())
{
    // Ctrl+C may come in ignored from the parent; this program answers it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // The system does not scale the window: diamond.manifest says so.
    program();
    // Standard output is written unbuffered, so nothing is left to write out.
    Runtime::EndProcess(Runtime::exit_normal);
}

DWORD Win32::WriteAll(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0x1000'0000));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), count, &written, nullptr))
            return GetLastError();
        // Nothing written and no error: the loop would go on for ever.
        if (written == 0)
            return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return 0;
}

void Runtime::EndProcess(int status)
{
    ClaimTheEnd();
    EndNow(status);
}

void Runtime::Abort(std::uint32_t number, std::string_view text)
{
    ClaimTheEnd();
    Win32Graph::StopPainting();
    Win32System system;
    Report::Write(number, text, system);
    EndNow(exit_fatal);
}

// Standard output: bytes straight to the standard output handle, with no
// text-mode translation and no buffer that could hide a failed write,
// whether it is a console, a pipe or a file.
void Console::WriteStandardOutput(std::string_view bytes)
{
    if (const DWORD error = Win32::WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes); error != 0)
        Runtime::AbortOnWriteError(error);
}

// The system's timer granularity is left as it is; Sleep(0) gives up the
// rest of the time slice.
void Lib::Delay(std::uint32_t milliseconds)
{
    Sleep(milliseconds);
}
