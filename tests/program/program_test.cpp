// The program's calls, recorded against stand-in services.

#include "recording_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

namespace {

using Ring = std::vector<Call>;  // a ring's calls, ending with its pause of 50 ms

// Each cycle paints rings 1 to 49 in colour and then 49 back to 1 in black, with one pause after
// each ring.
constexpr int rings_per_cycle = 98;

// Records one successful run once for the whole suite and splits it into rings, so every test
// reads the same shared calls and none may change them.
class ProgramRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Index 0 is the Init call, so the split starts at 1; each 50 ms pause closes the current
        // ring, and any calls after the last pause are left in `trailing`.
        calls = RecordRun(true);
        rings.clear();
        Ring ring;
        for (std::size_t at = 1; at < calls.size(); ++at) {
            ring.push_back(calls[at]);
            if (calls[at] == DelayCall(50)) {
                rings.push_back(std::move(ring));
                ring.clear();
            }
        }
        trailing = ring;
    }

    // Ring number j (1 to 49) painted at position `at` (0 to 97) of a cycle.
    static std::uint32_t RingNumber(int at) { return at < 49 ? at + 1 : rings_per_cycle - at; }

    static std::vector<Call> calls;
    static std::vector<Ring> rings;
    static Ring trailing;
};

std::vector<Call> ProgramRun::calls;
std::vector<Ring> ProgramRun::rings;
Ring ProgramRun::trailing;

// With Init giving false, the program writes the failure line, ends the line and makes no other
// call.
TEST(ProgramFailurePath, WritesTheLineAndNothingElseWhenInitGivesFalse)
{
    const std::vector<Call> expected = {InitCall(1, 1, 800, 816),
                                        WrStrCall("Sorry, graphics doesn't work"), WrLnCall()};
    EXPECT_EQ(RecordRun(false), expected);
}

TEST_F(ProgramRun, AsksForTheWindowFirstAndPaintsAtOnce)
{
    // Ring 1 starts at its left vertex, one block in from the left edge on the centre row, in
    // colour 1 % 15 + 1 = 2; it then yields and steps one block up and right.
    const std::vector<Call> expected = {InitCall(1, 1, 800, 816), RectangleCall(8, 392, 16, 400, 2),
                                        DelayCall(0), RectangleCall(16, 384, 24, 392, 2), DelayCall(0)};
    // Guards the five-call slice below against a shorter run.
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + 5), expected);
}

TEST_F(ProgramRun, MakesExactlyTheCallsOfThreeCyclesAndEndsOnAPause)
{
    std::size_t rectangles = 0, yields = 0, pauses = 0, others = 0;
    for (std::size_t at = 1; at < calls.size(); ++at) {
        if (calls[at].kind == Call::rectangle)
            ++rectangles;
        else if (calls[at] == DelayCall(0))
            ++yields;
        else if (calls[at] == DelayCall(50))
            ++pauses;
        else
            ++others;
    }
    // Ring j paints 4(50 - j) blocks, so a phase paints 4 × (1 + … + 49) = 4900 and six phases
    // paint 29400. Yields are one fewer per arm, 4(49 - j), which gives 4704 a phase and 28224 in
    // all. Pauses are 3 × 98 = 294.
    EXPECT_EQ(rectangles, 29400u);
    EXPECT_EQ(yields, 28224u);
    EXPECT_EQ(pauses, 294u);
    EXPECT_EQ(others, 0u);
    EXPECT_EQ(rings.size(), 3u * rings_per_cycle);
    EXPECT_TRUE(trailing.empty()) << "calls after the last pause";
}

TEST_F(ProgramRun, EveryRingIsItsDiamondTracedClockwiseInItsColour)
{
    // Each arm walks one diagonal step a block: up-right, down-right, down-left, up-left.
    const int step_x[] = {8, 8, -8, -8};
    const int step_y[] = {-8, 8, 8, -8};
    for (int at = 0; at < rings_per_cycle; ++at) {
        SCOPED_TRACE("ring at position " + std::to_string(at));
        const std::uint32_t j = RingNumber(at);
        const std::uint32_t colour = at < 49 ? j % 15 + 1 : 0;
        // Arms share their vertex blocks, so a ring 49 - j blocks from the centre has 50 - j
        // blocks per arm.
        const int blocks_per_arm = 50 - static_cast<int>(j);
        const Ring& ring = rings[static_cast<std::size_t>(at)];
        // Four arms of blocks, a yield between neighbouring blocks of an arm, and the closing
        // pause: ring 1 gives 196 + 192 + 1 = 389 calls, and ring 49 gives 5.
        ASSERT_EQ(ring.size(), static_cast<std::size_t>(4 * blocks_per_arm + 4 * (blocks_per_arm - 1) + 1));

        std::size_t next = 0;
        for (int arm = 0; arm < 4; ++arm) {
            for (int block = 0; block < blocks_per_arm; ++block) {
                if (block > 0) {
                    ASSERT_EQ(ring[next++], DelayCall(0));
                }
                const Call& call = ring[next++];
                ASSERT_EQ(call.kind, Call::rectangle);
                const auto& n = call.numbers;
                EXPECT_EQ(n[2], n[0] + 8);
                EXPECT_EQ(n[3], n[1] + 8);
                EXPECT_EQ(n[4], colour);
                EXPECT_EQ(n[5], 1u);
                // Ring j is the set of blocks 49 - j steps from the centre block.
                const int dx = (static_cast<int>(n[0]) - 392) / 8;
                const int dy = (static_cast<int>(n[1]) - 392) / 8;
                EXPECT_EQ(n[0] % 8, 0u);
                EXPECT_EQ(n[1] % 8, 0u);
                EXPECT_EQ(std::abs(dx) + std::abs(dy), 49 - static_cast<int>(j));
                if (arm == 0 && block == 0) {
                    EXPECT_EQ(call, RectangleCall(8 * j, 392, 8 * j + 8, 400, colour)) << "left vertex";
                }
                if (block > 0) {
                    // One back is this block and two back is the yield before it, so three back is
                    // the previous block of the arm.
                    const auto& previous = ring[next - 3].numbers;
                    EXPECT_EQ(static_cast<int>(n[0]) - static_cast<int>(previous[0]), step_x[arm]);
                    EXPECT_EQ(static_cast<int>(n[1]) - static_cast<int>(previous[1]), step_y[arm]);
                }
                if (arm > 0 && block == 0) {  // a vertex: the last block of one arm begins the next
                    EXPECT_EQ(call, ring[next - 2]);
                }
            }
        }
        // next - 1 is the last block of arm 3, which lands on the left vertex again.
        EXPECT_EQ(ring[next - 1], ring[0]) << "the ring closes at its left vertex";
        EXPECT_EQ(ring[next], DelayCall(50));
    }
}

TEST_F(ProgramRun, GrowColoursFollowTheRingNumber)
{
    // Colour is j % 15 + 1, so it wraps from 15 to 1 at rings 15, 30 and 45, and ring 49 gets 49 %
    // 15 + 1 = 5.
    const std::pair<std::uint32_t, std::uint32_t> ring_colour[] = {
        {1, 2}, {2, 3}, {13, 14}, {14, 15}, {15, 1}, {16, 2}, {29, 15}, {30, 1}, {44, 15}, {45, 1}, {49, 5}};
    for (const auto& [j, colour] : ring_colour)
        EXPECT_EQ(rings[j - 1].front().numbers[4], colour) << "ring " << j;
}

TEST_F(ProgramRun, RingBoundariesAndTheCentre)
{
    // Ring 1 ends where it began, then ring 2 begins one block further in.
    EXPECT_EQ(rings[0][rings[0].size() - 2], RectangleCall(8, 392, 16, 400, 2));
    EXPECT_EQ(rings[1].front(), RectangleCall(16, 392, 24, 400, 3));
    // The top vertex ends arm 1 and begins arm 2, with no pause between.
    EXPECT_EQ(rings[0][96], RectangleCall(392, 8, 400, 16, 2));
    EXPECT_EQ(rings[0][97], RectangleCall(392, 8, 400, 16, 2));
    // Ring 49 is the centre block four times, in the grow phase and then erased.
    const Call centre = RectangleCall(392, 392, 400, 400, 5);
    const Call erased_centre = RectangleCall(392, 392, 400, 400, 0);
    // Index 48 is the last grow ring and index 49 the first erase ring; both are ring 49.
    EXPECT_EQ(rings[48], (Ring{centre, centre, centre, centre, DelayCall(50)}));
    EXPECT_EQ(rings[49], (Ring{erased_centre, erased_centre, erased_centre, erased_centre, DelayCall(50)}));
}

TEST_F(ProgramRun, EraseRepeatsTheGrowCallsInBlackWithTheRingsReversed)
{
    // Grow ring j sits at index j - 1 and its erase ring at 98 - j, so the erase ring must equal
    // the grow calls with colour 0 and the pauses unchanged.
    for (int ring = 0; ring < 49; ++ring) {
        Ring expected = rings[static_cast<std::size_t>(ring)];
        for (Call& call : expected)
            if (call.kind == Call::rectangle)
                call.numbers[4] = 0;
        EXPECT_EQ(rings[static_cast<std::size_t>(rings_per_cycle - 1 - ring)], expected) << "ring " << ring + 1;
    }
}

TEST_F(ProgramRun, TheThreeCyclesAreIdentical)
{
    // The 98 rings of cycle `number`, which runs from 0 to 2.
    const auto cycle = [&](int number) {
        return std::vector<Ring>(rings.begin() + rings_per_cycle * number,
                                 rings.begin() + rings_per_cycle * (number + 1));
    };
    EXPECT_EQ(cycle(1), cycle(0));
    EXPECT_EQ(cycle(2), cycle(0));
}

TEST_F(ProgramRun, TheGrowPhaseCoversASolidDiamondOnce)
{
    // Distinct top-left corners across the grow phase; vertices painted more than once count only
    // once here.
    std::set<std::pair<std::uint32_t, std::uint32_t>> blocks;
    // Starts at the opposite extremes so that the first rectangle sets both bounds.
    std::uint32_t lowest = 0xFFFFFFFF, highest = 0;
    for (int at = 0; at < 49; ++at) {
        for (const Call& call : rings[static_cast<std::size_t>(at)]) {
            if (call.kind != Call::rectangle)
                continue;
            blocks.emplace(call.numbers[0], call.numbers[1]);
            lowest = std::min({lowest, call.numbers[0], call.numbers[1]});
            highest = std::max({highest, call.numbers[2], call.numbers[3]});
        }
    }
    // A solid diamond of radius 48 blocks has 2 × 48 × 49 + 1 = 4705 blocks. It reaches pixel 8 at
    // the left and top vertices, and 392 + 384 + 8 = 784 at the right and bottom.
    EXPECT_EQ(blocks.size(), 4705u);
    EXPECT_EQ(lowest, 8u);
    EXPECT_EQ(highest, 784u);
}

}  // namespace
