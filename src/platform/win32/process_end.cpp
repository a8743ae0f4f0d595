// The end of the process on Windows, and the report that comes before it
// after a break or a failed write. A break arrives on a thread that the
// system starts for the console's control event.

#include "../before_end.h"
#include "../report.h"
#include "../runtime.h"
#include "handles.h"
#include "write_all.h"

namespace {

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
    bool CloseFile() { return CloseHandle(file_.release()) != 0; }
    bool Rename(const char* from, const char* to)
    {
        return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
    }
    void Remove(const char* name) { DeleteFileA(name); }

private:
    Win32::Handle file_;
};

}  // namespace

void Runtime::EndProcess(int status)
{
    // The window goes with its thread, just before the process ends.
    BeforeEnd::EndWindowThread();
    ExitProcess(static_cast<UINT>(status));
}

void Runtime::Abort(std::uint32_t number, std::string_view text)
{
    // One report only: whoever comes second waits for the process to end.
    static volatile LONG reporting = 0;
    if (InterlockedExchange(&reporting, 1) != 0)
        for (;;)
            Sleep(INFINITE);

    BeforeEnd::StopPainting();
    Win32System system;
    Report::Write(number, text, system);
    EndProcess(exit_fatal);
}
