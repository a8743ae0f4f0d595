/*
 * Stands in for the graphics, timing and console services by appending each call and its arguments
 * to one file-scope list instead of acting on it. RecordRun empties that list, sets what Init will
 * give, runs the program's entry and returns a copy of the calls. Each run therefore starts fresh,
 * and calls made outside RecordRun pile up until the next one.
 */
#include "recording_services.h"

#include "services/Graph.h"
#include "services/IO.h"
#include "services/Lib.h"
#include "services/runtime.h"

namespace {

std::vector<Call> calls;
bool init_gives = true;

}  // namespace

Call InitCall(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t depth)
{
    return {Call::init, {x, y, width, depth}, {}};
}

Call RectangleCall(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                   std::uint32_t colour, bool fill)
{
    return {Call::rectangle, {x1, y1, x2, y2, colour, fill ? 1u : 0u}, {}};
}

Call DelayCall(std::uint32_t milliseconds) { return {Call::delay, {milliseconds}, {}}; }
Call WrStrCall(const std::string& text) { return {Call::wr_str, {}, text}; }
Call WrLnCall() { return {Call::wr_ln, {}, {}}; }

std::vector<Call> RecordRun(bool init_result)
{
    calls.clear();
    // A full run makes 1 + 29400 + 28224 + 294 = 57919 calls, which fits without regrowing.
    calls.reserve(60000);
    init_gives = init_result;
    RunProgram();
    return calls;
}

bool Graph::Init(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t depth)
{
    calls.push_back(InitCall(x, y, width, depth));
    return init_gives;
}

void Graph::Rectangle(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2,
                      std::uint32_t colour, bool fill)
{
    calls.push_back(RectangleCall(x1, y1, x2, y2, colour, fill));
}

void Lib::Delay(std::uint32_t milliseconds) { calls.push_back(DelayCall(milliseconds)); }
void IO::WrStr(std::string_view text) { calls.push_back(WrStrCall(std::string(text))); }
void IO::WrLn() { calls.push_back(WrLnCall()); }
