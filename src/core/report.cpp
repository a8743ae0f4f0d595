/*
 * Formats report text into Text's fixed 512-byte buffer, allocating nothing. Decimal and Hex8
 * build their digits on the stack and append them through operator<<. The three builders chain
 * these calls into the report line, the hard device error text and the errinfo contents.
 */
#include "report.h"

#include "decimal.h"

#include <algorithm>

namespace Report {

Text& Text::operator<<(std::string_view text)
{
    // Only what still fits is copied; once the buffer is full, later appends add nothing and the
    // text is cut short.
    const std::size_t count = std::min(text.size(), sizeof bytes_ - size_);
    text.copy(bytes_ + size_, count);
    size_ += count;
    return *this;
}

Text& Text::Decimal(std::uint64_t value)
{
    return *this << DecimalDigits(value).View();
}

Text& Text::Hex8(std::uint32_t value)
{
    constexpr std::string_view hex_digits = "0123456789ABCDEF";
    char digits[8];
    // Shifts run from 28 down to 0, taking four bits at a time from the most significant end, so 5
    // gives "00000005".
    for (int shift = 28, at = 0; shift >= 0; shift -= 4, ++at)
        digits[at] = hex_digits[(value >> shift) & 0xF];
    return *this << std::string_view(digits, sizeof digits);
}

Text ReportLine(std::uint32_t number, std::string_view text)
{
    Text line;
    line << "#RTS: unhandled exception #";
    line.Decimal(number) << ": " << text << "\r\n";
    return line;
}

Text HardDeviceError(std::uint32_t error_code)
{
    Text text;
    text << "IOException.hardDeviceError ";
    text.Hex8(error_code) << "H";
    return text;
}

Text ErrinfoContent(std::uint32_t number, std::string_view text, std::uint64_t process_id,
                    std::uint64_t unix_time)
{
    Text content;
    content << "Unhandled exception #";
    // Lines end in CR LF, as in the report line.
    content.Decimal(number) << ": " << text << "\r\nProcess: ";
    content.Decimal(process_id) << "\r\nTime: ";
    content.Decimal(unix_time) << " seconds since 1970-01-01 00:00 UTC\r\n";
    return content;
}

}  // namespace Report
