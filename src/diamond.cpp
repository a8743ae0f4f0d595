// The diamond animation: 49 rings of blocks, grown from the outside in and
// erased from the centre out, three cycles, then the program ends.

#include "services/Graph.h"
#include "services/IO.h"
#include "services/Lib.h"
#include "services/runtime.h"

#include <cstdint>

namespace {

constexpr std::uint32_t block_size = 8;
constexpr std::uint32_t colour_count = 15;
constexpr std::uint32_t ring_count = 49;
constexpr std::uint32_t cycle_count = 3;
constexpr std::uint32_t block_pause_ms = 0;
constexpr std::uint32_t ring_pause_ms = 50;
constexpr std::uint32_t erase_colour = 0;
constexpr std::uint32_t arm_count = 4;

enum Phase : std::uint8_t { grow = 1, erase = 2 };

std::uint32_t l;      // cycle, 1 to 3
std::uint32_t phase;  // grow, then erase
std::uint32_t n;      // rings painted so far in this phase, 1 to 49
std::uint32_t j;      // ring, 1 (outermost) to 49 (centre)
std::uint32_t k;      // ring offset, j - 1
std::uint32_t arm;    // arm of the ring, 1 to 4, clockwise from the left vertex
std::uint32_t i;      // block of the arm, 1 to 50 - j
std::uint32_t kleur;  // palette colour of the ring

// Corners of the current arm's blocks, indexed 1 to 49; entry 0 is unused.
std::uint32_t blocks_x[ring_count + 1];
std::uint32_t blocks_y[ring_count + 1];

}  // namespace

void RunProgram()
{
    if (!Graph::Init(1, 1, 800, 816)) {
        IO::WrStr("Sorry, graphics doesn't work");
        IO::WrLn();
        return;
    }

    for (l = 1; l <= cycle_count; ++l) {
        for (phase = grow; phase <= erase; ++phase) {
            for (n = 1; n <= ring_count; ++n) {
                // The grow phase paints rings 1 to 49, the erase phase 49 back to 1.
                j = phase == grow ? n : ring_count + 1 - n;
                k = j - 1;
                kleur = phase == grow ? j % colour_count + 1 : erase_colour;

                for (arm = 1; arm <= arm_count; ++arm) {
                    for (i = 1; i <= ring_count - k; ++i) {
                        switch (arm) {
                        case 1:  // left vertex up to the top vertex
                            blocks_x[i] = block_size * i + block_size * k;
                            blocks_y[i] = 400 - block_size * i;
                            break;
                        case 2:  // top vertex down to the right vertex
                            blocks_x[i] = block_size * i + 384;
                            blocks_y[i] = block_size * i + block_size * k;
                            break;
                        case 3:  // right vertex down to the bottom vertex
                            blocks_x[i] = 784 - block_size * i - block_size * k;
                            blocks_y[i] = block_size * i + 384;
                            break;
                        default:  // bottom vertex up to the left vertex
                            blocks_x[i] = 400 - block_size * i;
                            blocks_y[i] = 784 - block_size * i - block_size * k;
                            break;
                        }
                    }

                    Graph::Rectangle(blocks_x[1], blocks_y[1], blocks_x[1] + block_size,
                                     blocks_y[1] + block_size, kleur, true);
                    for (i = 2; i <= ring_count - k; ++i) {
                        Lib::Delay(block_pause_ms);
                        Graph::Rectangle(blocks_x[i], blocks_y[i], blocks_x[i] + block_size,
                                         blocks_y[i] + block_size, kleur, true);
                    }
                }
                Lib::Delay(ring_pause_ms);
            }
        }
    }
}
