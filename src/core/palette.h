#pragma once
// The 16 fixed colours of the graphics window, as 0xRRGGBB.

#include <array>
#include <cstdint>

namespace Palette {

inline constexpr std::uint32_t size = 16;

inline constexpr std::array<std::uint32_t, size> rgb = {
    0x000000,  //  0 black: the empty drawing area and the erase colour
    0x0000B0,  //  1 blue
    0x00B000,  //  2 green
    0x008080,  //  3 cyan
    0xB00000,  //  4 red
    0x800080,  //  5 magenta
    0xB06000,  //  6 brown
    0xC0C0C0,  //  7 light grey
    0x808080,  //  8 dark grey
    0x0000FF,  //  9 light blue
    0x00FF00,  // 10 light green
    0x00FFFF,  // 11 light cyan
    0xFF0000,  // 12 light red
    0xFF00FF,  // 13 light magenta
    0xFFFF00,  // 14 yellow
    0xFFFFFF,  // 15 white
};

// Indices above 15 have no colour of their own; they wrap around to the
// index of their low four bits, so every index paints something defined.
constexpr std::uint32_t Entry(std::uint32_t index) { return index % size; }

constexpr std::uint8_t Red(std::uint32_t colour) { return static_cast<std::uint8_t>(colour >> 16); }
constexpr std::uint8_t Green(std::uint32_t colour) { return static_cast<std::uint8_t>(colour >> 8); }
constexpr std::uint8_t Blue(std::uint32_t colour) { return static_cast<std::uint8_t>(colour); }

}  // namespace Palette
