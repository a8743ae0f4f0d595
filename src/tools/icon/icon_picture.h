#pragma once
// The program's picture made into an icon: the painted part cropped to a
// square around its centre and scaled down, each icon pixel the average of
// the picture pixels it covers. Black is the empty drawing area, so it
// becomes transparent; the edge pixels are as opaque as they are covered.

#include "core/backbuffer.h"

#include <cstdint>
#include <vector>

// `side` by `side` pixels of 8-bit red, green, blue and alpha, row by row;
// empty when the picture has nothing painted.
std::vector<std::uint8_t> IconPixels(const BackBuffer& picture, std::uint32_t side);
