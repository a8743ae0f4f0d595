// What one block costs: Rectangle on the X11 service, timed call by call
// beside a display round trip on an idle connection of its own, and the
// pieces of a block that never leave the process (the back buffer fill, the
// paint lock, the yield before a block).
//
// Needs a display: bench/bench.sh starts a private Xvfb and runs this
// binary in it. The back buffer benchmarks run without one.

#include "services/Graph.h"
#include "services/Lib.h"
#include "core/backbuffer.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// As many calls as a whole run of the program makes.
constexpr std::int64_t calls_per_run = 29400;

constexpr std::uint32_t width = 800;
constexpr std::uint32_t depth = 816;
constexpr std::uint32_t block_size = 8;

using Clock = std::chrono::steady_clock;

// The block of call `n`: somewhere on the program's grid, in one of the 16 colours.
struct Block {
    std::uint32_t x, y, colour;
};

Block BlockOfCall(std::uint64_t n)
{
    return {block_size + block_size * static_cast<std::uint32_t>(n % 97),
            block_size + block_size * static_cast<std::uint32_t>((n / 97) % 97),
            static_cast<std::uint32_t>(n % 16)};
}

// Durations of single calls, in microseconds, kept in a buffer made before
// the timed loop so that keeping them allocates nothing.
class CallTimes {
public:
    explicit CallTimes(std::size_t capacity) { micros_.reserve(capacity); }

    void Add(Clock::time_point start, Clock::time_point end)
    {
        micros_.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }

    double Mean() const
    {
        double sum = 0;
        for (const double micros : micros_)
            sum += micros;
        return micros_.empty() ? 0 : sum / static_cast<double>(micros_.size());
    }

    double Percentile(double fraction)
    {
        if (micros_.empty())
            return 0;
        const auto index = static_cast<std::size_t>(fraction * static_cast<double>(micros_.size() - 1));
        std::nth_element(micros_.begin(), micros_.begin() + static_cast<std::ptrdiff_t>(index),
                         micros_.end());
        return micros_[index];
    }

private:
    std::vector<double> micros_;
};

void Report(benchmark::State& state, const char* name, CallTimes& times)
{
    state.counters[std::string(name) + "_mean_us"] = times.Mean();
    state.counters[std::string(name) + "_median_us"] = times.Percentile(0.5);
    state.counters[std::string(name) + "_p99_us"] = times.Percentile(0.99);
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// A connection of the benchmark's own that does nothing but round trips: the
// least that putting a block on the screen can cost.
Display* IdleConnection()
{
    static const std::unique_ptr<Display, DisplayCloser> connection(XOpenDisplay(nullptr));
    return connection.get();
}

// The program's window, opened once for every benchmark that paints into it.
bool WindowOpen()
{
    static const bool open = Graph::Init(1, 1, width, depth);
    return open;
}

bool DisplayReady(benchmark::State& state)
{
    if (IdleConnection() != nullptr && WindowOpen())
        return true;
    state.SkipWithError("no display: run bench/bench.sh, which starts one");
    return false;
}

void RoundTrip(benchmark::State& state)
{
    if (!DisplayReady(state))
        return;
    Display* idle = IdleConnection();
    CallTimes times(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = Clock::now();
        XSync(idle, False);
        times.Add(start, Clock::now());
    }
    Report(state, "round_trip", times);
}
BENCHMARK(RoundTrip)->Iterations(calls_per_run)->UseRealTime()->Unit(benchmark::kMicrosecond);

void Rectangle(benchmark::State& state)
{
    if (!DisplayReady(state))
        return;
    CallTimes times(static_cast<std::size_t>(state.max_iterations));
    std::uint64_t n = 0;
    for (auto _ : state) {
        const Block block = BlockOfCall(n++);
        const auto start = Clock::now();
        Graph::Rectangle(block.x, block.y, block.x + block_size, block.y + block_size, block.colour,
                         true);
        times.Add(start, Clock::now());
    }
    Report(state, "rectangle", times);
}
BENCHMARK(Rectangle)->Iterations(calls_per_run)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Rectangle and a round trip in turn, so that both see the same display at
// the same moments; their ratio is what the block costs beyond the trip.
void RectangleBesideRoundTrip(benchmark::State& state)
{
    if (!DisplayReady(state))
        return;
    Display* idle = IdleConnection();
    CallTimes rectangle_times(static_cast<std::size_t>(state.max_iterations));
    CallTimes round_trip_times(static_cast<std::size_t>(state.max_iterations));
    std::uint64_t n = 0;
    for (auto _ : state) {
        const Block block = BlockOfCall(n++);
        const auto start = Clock::now();
        Graph::Rectangle(block.x, block.y, block.x + block_size, block.y + block_size, block.colour,
                         true);
        const auto painted = Clock::now();
        XSync(idle, False);
        round_trip_times.Add(painted, Clock::now());
        rectangle_times.Add(start, painted);
    }
    Report(state, "rectangle", rectangle_times);
    Report(state, "round_trip", round_trip_times);
    const double round_trip = state.counters["round_trip_median_us"];
    state.counters["rectangle_per_round_trip"] =
        round_trip > 0 ? state.counters["rectangle_median_us"] / round_trip : 0;
}
BENCHMARK(RectangleBesideRoundTrip)
    ->Iterations(calls_per_run)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The part of Rectangle that stays in memory: the corners put in order and
// clipped, and the 9 by 9 block filled in a back buffer of the window's size.
void BackBufferFill(benchmark::State& state)
{
    std::vector<std::uint32_t> pixels(std::size_t{width} * depth);
    BackBuffer buffer(pixels, width, depth);
    std::uint64_t n = 0;
    for (auto _ : state) {
        const Block block = BlockOfCall(n++);
        const Strokes strokes = RectangleStrokes(block.x, block.y, block.x + block_size,
                                                 block.y + block_size, true, width, depth);
        for (const Area& area : strokes)
            buffer.Fill(area, block.colour);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BackBufferFill)->Unit(benchmark::kNanosecond);

// The paint lock as Rectangle takes it: nobody else holds it while blocks are painted.
void PaintLock(benchmark::State& state)
{
    std::mutex lock;
    for (auto _ : state) {
        std::lock_guard guard(lock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PaintLock)->Unit(benchmark::kNanosecond);

// The pause of 0 ms before a block: a yield of the time slice.
void YieldBeforeBlock(benchmark::State& state)
{
    for (auto _ : state)
        Lib::Delay(0);
}
BENCHMARK(YieldBeforeBlock)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
