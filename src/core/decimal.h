#pragma once
// A number's decimal digits, built in place: usable inside a signal handler.

#include <cstddef>
#include <cstdint>
#include <string_view>

class DecimalDigits {
public:
    explicit constexpr DecimalDigits(std::uint64_t value)
    {
        std::size_t at = sizeof digits_;
        do {
            digits_[--at] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        first_ = at;
    }
    constexpr std::string_view View() const { return {digits_ + first_, sizeof digits_ - first_}; }

private:
    char digits_[20]{};  // enough for 2^64 - 1
    std::size_t first_ = 0;
};
