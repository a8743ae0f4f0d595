#include "icon_picture.h"

#include "core/palette.h"

#include <algorithm>
#include <optional>

namespace {

// Sums over picture pixels, each weighted by how much of it an icon pixel
// covers: the weight of the painted ones, and their colours times it.
struct Sums {
    std::uint64_t painted = 0, red = 0, green = 0, blue = 0;

    void Add(const Sums& other, std::uint64_t weight)
    {
        painted += other.painted * weight;
        red += other.red * weight;
        green += other.green * weight;
        blue += other.blue * weight;
    }
};

// The square that holds every painted pixel, centred on them: its left and
// top may lie outside the picture, where nothing is painted.
struct Square {
    std::int64_t left, top, side;
};

std::optional<Square> PaintedSquare(const BackBuffer& picture)
{
    std::optional<Area> painted;
    for (std::uint32_t y = 0; y < picture.Depth(); ++y)
        for (std::uint32_t x = 0; x < picture.Width(); ++x)
            if (picture.At(x, y) != 0) {
                if (!painted)
                    painted = Area{x, y, x, y};
                painted->left = std::min(painted->left, x);
                painted->right = std::max(painted->right, x);
                painted->bottom = y;
            }
    if (!painted)
        return std::nullopt;
    const std::int64_t width = painted->Width(), height = painted->Height();
    const std::int64_t side = std::max(width, height);
    return Square{painted->left - (side - width) / 2, painted->top - (side - height) / 2, side};
}

// The picture pixels that icon pixel `at` covers along one axis, and how
// much of each. In units of 1 / (icon side) of a picture pixel the icon
// pixel spans [at * source, (at + 1) * source) and picture pixel p spans
// [p * target, (p + 1) * target), so every weight is a whole number and the
// result is exact: a symmetric picture gives a symmetric icon.
template <typename Visit>
void Covered(std::int64_t at, std::int64_t source, std::int64_t target, Visit visit)
{
    const std::int64_t begin = at * source, end = (at + 1) * source;
    for (std::int64_t p = begin / target; p * target < end; ++p)
        visit(p, static_cast<std::uint64_t>(std::min(end, (p + 1) * target) - std::max(begin, p * target)));
}

std::uint8_t Rounded(std::uint64_t sum, std::uint64_t divisor)
{
    return static_cast<std::uint8_t>((sum + divisor / 2) / divisor);
}

}  // namespace

std::vector<std::uint8_t> IconPixels(const BackBuffer& picture, std::uint32_t side)
{
    const auto square = PaintedSquare(picture);
    if (!square || side == 0)
        return {};
    const std::int64_t source = square->side, target = side;

    // Across first: each row of the square into `side` columns.
    std::vector<Sums> across(static_cast<std::size_t>(source) * side);
    for (std::int64_t row = 0; row < source; ++row) {
        const std::int64_t y = square->top + row;
        for (std::int64_t column = 0; column < target; ++column) {
            Sums& sums = across[static_cast<std::size_t>(row * target + column)];
            Covered(column, source, target, [&](std::int64_t p, std::uint64_t weight) {
                const std::int64_t x = square->left + p;
                if (x < 0 || y < 0 || x >= picture.Width() || y >= picture.Depth())
                    return;
                const std::uint32_t index = picture.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
                if (index == 0)
                    return;
                const std::uint32_t rgb = Palette::rgb[Palette::Entry(index)];
                sums.Add({1, Palette::Red(rgb), Palette::Green(rgb), Palette::Blue(rgb)}, weight);
            });
        }
    }

    // Then down: the rows into `side` rows.
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{side} * side * 4);
    const auto whole = static_cast<std::uint64_t>(source * source);
    for (std::int64_t row = 0; row < target; ++row)
        for (std::int64_t column = 0; column < target; ++column) {
            Sums sums;
            Covered(row, source, target, [&](std::int64_t p, std::uint64_t weight) {
                sums.Add(across[static_cast<std::size_t>(p * target + column)], weight);
            });
            if (sums.painted == 0) {
                rgba.insert(rgba.end(), {0, 0, 0, 0});
                continue;
            }
            rgba.insert(rgba.end(), {Rounded(sums.red, sums.painted), Rounded(sums.green, sums.painted),
                                     Rounded(sums.blue, sums.painted), Rounded(sums.painted * 255, whole)});
        }
    return rgba;
}
