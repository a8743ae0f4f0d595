// The matcher the screenshot tests rely on: which moment a picture shows,
// and which torn pictures it takes for one.

#include "animation.h"
#include "expected_palette.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace AnimationTesting;

std::vector<std::uint32_t> Rgb(const std::vector<std::uint8_t>& picture)
{
    std::vector<std::uint32_t> rgb;
    rgb.reserve(picture.size());
    for (const std::uint8_t entry : picture)
        rgb.push_back(TestSupport::palette_rgb.at(entry));
    return rgb;
}

// The top row of block `index` of the cycle painted into `rgb`.
void PaintTopRow(std::vector<std::uint32_t>& rgb, std::size_t index)
{
    const Block& block = CycleBlocks().at(index);
    for (std::uint32_t x = block.x; x <= block.x + 8; ++x)
        rgb.at(std::size_t{block.y} * drawing_width + x) = TestSupport::palette_rgb.at(block.colour);
}

// Within ring 8: a moment, and a block painted near the ring's end, further on
// than a torn picture may show without a later moment to go by.
const std::size_t moment = BlocksAfterRings(7) + 69;
const std::size_t far_block = BlocksAfterRings(8) - 2;

TEST(Animation, AWholeMomentIsShownUntorn)
{
    const auto shown = MomentShown(Rgb(CyclePicture(moment)));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->blocks, moment);
    EXPECT_FALSE(shown->torn);
}

TEST(Animation, ABlockFarAheadIsTornOnlyUpToTheMomentShownNext)
{
    ASSERT_GT(far_block, moment + torn_blocks);
    auto rgb = Rgb(CyclePicture(moment));
    PaintTopRow(rgb, moment);  // the next block, in the making
    PaintTopRow(rgb, far_block);
    EXPECT_FALSE(MomentShown(rgb).has_value()) << DescribeMismatch(rgb);
    // The far block shows from the moment after it is painted.
    EXPECT_FALSE(MomentShown(rgb, far_block - torn_blocks).has_value());
    EXPECT_TRUE(MomentShown(rgb, far_block + 1 - torn_blocks).has_value());
    const auto shown = MomentShown(rgb, BlocksAfterRings(8));
    ASSERT_TRUE(shown.has_value()) << DescribeMismatch(rgb);
    EXPECT_EQ(shown->blocks, moment);
    EXPECT_TRUE(shown->torn);
}

TEST(Animation, APixelNoMomentShowsIsNoMomentWhateverIsShownNext)
{
    auto rgb = Rgb(CyclePicture(moment));
    PaintTopRow(rgb, far_block);
    // The first ring's colour where only rings 8 and 9 paint.
    const Block& block = CycleBlocks().at(far_block);
    rgb.at(std::size_t{block.y + 4} * drawing_width + block.x + 4) = TestSupport::palette_rgb.at(2);
    EXPECT_FALSE(MomentShown(rgb, BlocksAfterRings(8)).has_value());
}

}  // namespace
