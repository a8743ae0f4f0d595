#pragma once
// A recording stand-in for the graphics, console and timing services, so the
// program's calls can be checked one by one.

#include <cstdint>
#include <string>
#include <vector>

struct Call {
    enum Kind { init, rectangle, delay, wr_str, wr_ln } kind;
    std::vector<std::uint32_t> numbers;  // the arguments, fill as 0 or 1
    std::string text;

    friend bool operator==(const Call&, const Call&) = default;
};

Call InitCall(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t depth);
Call RectangleCall(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                   std::uint32_t colour, bool fill = true);
Call DelayCall(std::uint32_t milliseconds);
Call WrStrCall(const std::string& text);
Call WrLnCall();

// Runs the program's entry with Init giving `init_result`; returns its calls.
std::vector<Call> RecordRun(bool init_result);
