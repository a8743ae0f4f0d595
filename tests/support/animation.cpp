#include "animation.h"

#include "expected_palette.h"

#include <algorithm>
#include <cstdio>

namespace AnimationTesting {

namespace {

// Ring j is the blocks |dx| + |dy| = 49 - j blocks away from the centre
// block, traced clockwise from its left vertex: up to the top, down to the
// right, down to the bottom and up to the left again. Each stretch paints both
// of its vertices, so every vertex is painted twice (the centre, a ring of one
// block, four times).
std::vector<Block> MakeCycle()
{
    constexpr int rings = 49, centre = 392, block_size = 8;
    struct Step {
        int dx, dy;
    };
    static constexpr Step stretches[] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    std::vector<Block> blocks;
    const auto ring = [&blocks](int j, std::uint32_t colour) {
        const int distance = rings - j;
        int dx = -distance, dy = 0;
        for (const Step step : stretches) {
            for (int taken = 0; taken <= distance; ++taken)
                blocks.push_back({static_cast<std::uint32_t>(centre + block_size * (dx + taken * step.dx)),
                                  static_cast<std::uint32_t>(centre + block_size * (dy + taken * step.dy)), colour});
            dx += distance * step.dx;
            dy += distance * step.dy;
        }
    };
    for (int j = 1; j <= rings; ++j)
        ring(j, static_cast<std::uint32_t>(j % 15 + 1));
    for (int j = rings; j >= 1; --j)
        ring(j, 0);
    return blocks;
}

}  // namespace

const std::vector<Block>& CycleBlocks()
{
    static const std::vector<Block> blocks = MakeCycle();
    return blocks;
}

std::size_t BlocksAfterRings(int rings)
{
    // Ring j, 49 - j blocks from the centre, is four stretches of 50 - j blocks.
    const auto ring_size = [](int j) { return std::size_t{4} * static_cast<std::size_t>(50 - j); };
    std::size_t blocks = 0;
    for (int step = 1; step <= rings; ++step)
        blocks += ring_size(step <= 49 ? step : 99 - step);
    return blocks;
}

std::vector<std::uint8_t> CyclePicture(std::size_t blocks)
{
    std::vector<std::uint8_t> picture(std::size_t{drawing_width} * drawing_depth, 0);
    const auto& cycle = CycleBlocks();
    for (std::size_t painted = 0; painted < blocks && painted < cycle.size(); ++painted) {
        const Block& block = cycle[painted];
        for (std::uint32_t y = block.y; y <= block.y + 8; ++y)
            for (std::uint32_t x = block.x; x <= block.x + 8; ++x)
                picture[std::size_t{y} * drawing_width + x] = static_cast<std::uint8_t>(block.colour);
    }
    return picture;
}

namespace {

// Paints the cycle block by block into a picture of its own while counting
// the pixels in which it differs from the screenshot; `visit` sees each
// moment and its count and says whether to go on.
template <typename Visit>
void WalkCycle(std::span<const std::uint32_t> rgb, Visit visit)
{
    std::vector<std::uint32_t> picture(rgb.size(), TestSupport::palette_rgb[0]);
    std::size_t differing = 0;
    for (std::uint32_t pixel : rgb)
        differing += pixel != TestSupport::palette_rgb[0];
    if (!visit(std::size_t{0}, differing, picture))
        return;
    const auto& blocks = CycleBlocks();
    for (std::size_t painted = 0; painted < blocks.size(); ++painted) {
        const Block& block = blocks[painted];
        const std::uint32_t colour = TestSupport::palette_rgb[block.colour];
        for (std::uint32_t y = block.y; y <= block.y + 8; ++y)
            for (std::uint32_t x = block.x; x <= block.x + 8; ++x) {
                const std::size_t at = std::size_t{y} * drawing_width + x;
                const bool was_different = picture[at] != rgb[at];
                picture[at] = colour;
                const bool is_different = colour != rgb[at];
                differing = differing - (was_different ? 1 : 0) + (is_different ? 1 : 0);
            }
        if (!visit(painted + 1, differing, picture))
            return;
    }
}

}  // namespace

std::optional<Moment> MomentShown(std::span<const std::uint32_t> rgb, std::size_t shown_next)
{
    if (rgb.size() != std::size_t{drawing_width} * drawing_depth)
        return std::nullopt;
    std::size_t nearest = 0, fewest = rgb.size() + 1;
    WalkCycle(rgb, [&](std::size_t moment, std::size_t differing, const auto&) {
        if (differing < fewest) {
            fewest = differing;
            nearest = moment;
        }
        return differing != 0;
    });
    if (fewest == 0)
        return Moment{nearest, false};
    if (fewest > std::size_t{81} * torn_blocks)
        return std::nullopt;

    // Torn: each differing pixel must show what it showed at a moment a few
    // blocks before the nearest one, or after it up to a few blocks after the
    // moment shown next.
    std::vector<std::size_t> differing;
    std::vector<bool> explained;
    const std::size_t first = nearest > torn_blocks ? nearest - torn_blocks : 0;
    const std::size_t last = std::max(nearest, shown_next) + torn_blocks;
    WalkCycle(rgb, [&](std::size_t moment, std::size_t, const std::vector<std::uint32_t>& picture) {
        if (moment == nearest) {
            for (std::size_t at = 0; at < rgb.size(); ++at)
                if (picture[at] != rgb[at])
                    differing.push_back(at);
            explained.assign(differing.size(), false);
        }
        return moment < nearest;
    });
    WalkCycle(rgb, [&](std::size_t moment, std::size_t, const std::vector<std::uint32_t>& picture) {
        if (moment >= first)
            for (std::size_t index = 0; index < differing.size(); ++index)
                explained[index] = explained[index] || picture[differing[index]] == rgb[differing[index]];
        return moment < last;
    });
    if (std::find(explained.begin(), explained.end(), false) != explained.end())
        return std::nullopt;
    return Moment{nearest, true};
}

std::string DescribeMismatch(std::span<const std::uint32_t> rgb)
{
    if (rgb.size() != std::size_t{drawing_width} * drawing_depth)
        return "not a whole drawing area";
    std::size_t nearest = 0, fewest = rgb.size() + 1;
    WalkCycle(rgb, [&](std::size_t moment, std::size_t differing, const auto&) {
        if (differing < fewest) {
            fewest = differing;
            nearest = moment;
        }
        return true;
    });
    std::string text = "nearest moment " + std::to_string(nearest) + " differs in " +
                       std::to_string(fewest) + " pixels, e.g.";
    int listed = 0;
    WalkCycle(rgb, [&](std::size_t moment, std::size_t, const std::vector<std::uint32_t>& picture) {
        if (moment != nearest)
            return true;
        for (std::size_t at = 0; at < rgb.size() && listed < 8; ++at)
            if (picture[at] != rgb[at]) {
                char line[96];
                std::snprintf(line, sizeof line, " (%zu,%zu) %06X not %06X;", at % drawing_width,
                              at / drawing_width, rgb[at], picture[at]);
                text += line;
                ++listed;
            }
        return false;
    });
    return text;
}

}  // namespace AnimationTesting
