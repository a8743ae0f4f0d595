#pragma once
// The animation as the drawing area should show it: the calls of one cycle
// (the three cycles are alike and each begins on a black drawing area), and
// the moment of the cycle that a picture of the drawing area shows, if any.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace AnimationTesting {

inline constexpr int drawing_width = 800, drawing_depth = 816;

// A whole run pauses 50 ms after each ring, 49 rings a phase, two phases a
// cycle, three cycles: 14.7 s, which no run can undercut however fast it paints.
inline constexpr std::chrono::milliseconds ring_pause{50};
inline constexpr std::chrono::duration<double> least_run_time = 3 * 2 * 49 * ring_pause;

struct Block {
    std::uint32_t x, y, colour;
};

// The 9800 blocks of one cycle, in the order they are painted, worked out
// here from the shape of the diamond rather than taken from the program.
// Each block's corner is its top-left pixel; a block is 9 by 9 pixels.
const std::vector<Block>& CycleBlocks();

// A cycle paints 98 rings, pausing after each: rings 1 to 49 in colour, then
// 49 back to 1 in black. How many of its blocks are painted once `rings` of
// them (0 to 98) have been.
std::size_t BlocksAfterRings(int rings);

// The drawing area once `blocks` blocks of the cycle have been painted on
// black, as palette indices, row by row.
std::vector<std::uint8_t> CyclePicture(std::size_t blocks);

// A moment of the cycle: how many of its blocks have been painted.
struct Moment {
    std::size_t blocks;
    // Caught while the display was being brought up to date: some pixels
    // show a moment up to `torn_blocks` blocks before or after.
    bool torn;
};
inline constexpr std::size_t torn_blocks = 64;

// The moment of the cycle that `rgb` (800 by 816, 0xRRGGBB, row by row)
// shows; nothing when it shows none. `shown_next`, the moment a picture
// taken right after it showed, widens what a torn picture may show: each
// pixel what it showed at a moment from `torn_blocks` blocks before the
// nearest one up to `torn_blocks` blocks after the later of the two.
std::optional<Moment> MomentShown(std::span<const std::uint32_t> rgb, std::size_t shown_next = 0);

// For a picture that shows no moment: the nearest moment and where the
// picture differs from it.
std::string DescribeMismatch(std::span<const std::uint32_t> rgb);

}  // namespace AnimationTesting
