// The end of the process after a break or a failed write: the report on
// standard error, "errinfo.$$$", exit status 9. A break arrives on a thread
// that the system starts for the console's control event.

#include "break_handling.h"

#include "../report.h"
#include "../runtime.h"
#include "handles.h"
#include "service.h"
#include "startup.h"

namespace {

void WriteAll(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0)
            return;
        bytes.remove_prefix(written);
    }
}

std::uint64_t UnixTime()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    constexpr std::uint64_t ticks_at_1970 = 116'444'736'000'000'000;  // 100 ns since 1601
    return (ticks - ticks_at_1970) / 10'000'000;
}

// Writes a new file beside the name and moves it over the name, so a link
// planted under that name is replaced itself and its target left untouched.
bool WriteErrinfo(std::uint32_t number, std::string_view text)
{
    const std::uint64_t process_id = GetCurrentProcessId();
    Report::Text temporary_name;
    temporary_name << Report::errinfo_name << ".";
    temporary_name.Decimal(process_id) << ".tmp";
    const char* temporary = temporary_name.CString();

    DeleteFileA(temporary);  // a leftover of an earlier process with the same id
    HANDLE created = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE)
        return false;
    Win32::Handle file(created);

    const auto content = Report::ErrinfoContent(number, text, process_id, UnixTime());
    const std::string_view bytes = content.View();
    DWORD written = 0;
    const bool complete = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                    &written, nullptr) &&
                          written == bytes.size();
    const bool closed = CloseHandle(file.release()) != 0;
    if (complete && closed && MoveFileExA(temporary, Report::errinfo_name, MOVEFILE_REPLACE_EXISTING))
        return true;
    DeleteFileA(temporary);
    return false;
}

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

void Win32::InstallBreakHandling()
{
    // Ctrl+C may come in ignored from the parent; this program answers it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void Runtime::Abort(std::uint32_t number, std::string_view text)
{
    // One report only: whoever comes second waits for the process to end.
    static volatile LONG reporting = 0;
    if (InterlockedExchange(&reporting, 1) != 0)
        for (;;)
            Sleep(INFINITE);

    Win32Graph::StopPainting();
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    WriteAll(error, Report::ReportLine(number, text).View());
    WriteAll(error, "\r\n");
    WriteAll(error, WriteErrinfo(number, text) ? Report::file_created_line : Report::file_failed_line);
    Win32::EndProcess(exit_fatal);
}

void Runtime::AbortOnWriteError(std::uint32_t error_code)
{
    const auto text = Report::HardDeviceError(error_code);
    Abort(io_exception, text.View());
}
