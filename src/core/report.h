#pragma once
// The report that ends the process after a break or a failed write, shared by
// every platform. Formats into fixed buffers: usable inside a signal handler.

#include "replacing_file.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Report {

inline constexpr const char* errinfo_name = "errinfo.$$$";
inline constexpr std::string_view user_break_text = "USER BREAK";
inline constexpr std::string_view file_created_line = "File errinfo.$$$ created.\r\n";
inline constexpr std::string_view file_failed_line = "#RTS: Can't create file errinfo.$$$\r\n";

// Text built in place, cut short rather than overflowing.
class Text {
public:
    Text& operator<<(std::string_view text);
    Text& Decimal(std::uint64_t value);
    Text& Hex8(std::uint32_t value);  // 8 uppercase hexadecimal digits
    std::string_view View() const { return {bytes_, size_}; }

private:
    char bytes_[512];
    std::size_t size_ = 0;
};

// "#RTS: unhandled exception #<number>: <text>" and CR LF.
Text ReportLine(std::uint32_t number, std::string_view text);

// "IOException.hardDeviceError <code as 8 hex digits>H".
Text HardDeviceError(std::uint32_t error_code);

// What "errinfo.$$$" holds: what happened, to which process, and when.
Text ErrinfoContent(std::uint32_t number, std::string_view text, std::uint64_t process_id,
                    std::uint64_t unix_time);

// The system calls a report needs, one platform's each: those of a file
// that appears whole or not at all (replacing_file.h), and these. They may
// be called from a signal handler, so they allocate nothing.
template <typename T>
concept System = Replacing::FileCalls<T> && requires(T system, std::string_view bytes) {
    system.WriteError(bytes);  // to standard error, as many as it takes
    { system.ProcessId() } -> std::convertible_to<std::uint64_t>;
    { system.UnixTime() } -> std::convertible_to<std::uint64_t>;  // seconds since 1970-01-01 00:00 UTC
};

template <System Platform>
bool WriteErrinfo(std::uint32_t number, std::string_view text, Platform& platform)
{
    const std::uint64_t process_id = platform.ProcessId();
    Replacing::File file(errinfo_name, process_id, platform);
    if (!file.Created())
        return false;
    const Text content = ErrinfoContent(number, text, process_id, platform.UnixTime());
    return file.Write(content.View()) && file.Commit();
}

// The report: its first line and an empty one on standard error, then
// "errinfo.$$$", then the line that says whether the file was created.
template <System Platform>
void Write(std::uint32_t number, std::string_view text, Platform& platform)
{
    platform.WriteError(ReportLine(number, text).View());
    platform.WriteError("\r\n");
    platform.WriteError(WriteErrinfo(number, text, platform) ? file_created_line : file_failed_line);
}

}  // namespace Report
