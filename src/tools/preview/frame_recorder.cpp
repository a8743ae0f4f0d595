#include "frame_recorder.h"

#include "core/palette.h"

#include <algorithm>
#include <array>

std::optional<Area> ChangedArea(std::span<const std::uint32_t> before,
                                std::span<const std::uint32_t> after, std::uint32_t width,
                                std::uint32_t depth)
{
    std::optional<Area> changed;
    for (std::uint32_t y = 0; y < depth; ++y) {
        const auto offset = std::size_t{y} * width;
        const auto old_row = before.subspan(offset, width);
        const auto new_row = after.subspan(offset, width);
        const auto first = std::mismatch(old_row.begin(), old_row.end(), new_row.begin()).first;
        if (first == old_row.end())
            continue;
        const auto last = std::mismatch(old_row.rbegin(), old_row.rend(), new_row.rbegin()).first;
        const auto left = static_cast<std::uint32_t>(first - old_row.begin());
        const auto right = static_cast<std::uint32_t>(old_row.rend() - last) - 1;
        if (!changed)
            changed = Area{left, y, right, y};
        changed->left = std::min(changed->left, left);
        changed->right = std::max(changed->right, right);
        changed->bottom = y;
    }
    return changed;
}

FrameRecorder::FrameRecorder(int descriptor) : descriptor_(descriptor) {}

void FrameRecorder::Record(const BackBuffer& picture, std::uint32_t milliseconds)
{
    const auto current = picture.Pixels();
    if (!writer_) {
        // The first frame is the whole picture: viewers put no background of
        // their own under it, so no part of the canvas may stay undrawn.
        writer_.emplace(descriptor_, picture.Width(), picture.Depth());
        previous_.assign(current.size(), Palette::size);  // differs from every pixel
    }
    // A frame with no change still takes its time: one unchanged pixel.
    const Area area = ChangedArea(previous_, current, picture.Width(), picture.Depth())
                          .value_or(Area{0, 0, 0, 0});

    // Pixels that stay as they were are given a colour that no changed pixel
    // takes and marked transparent: long runs of one index pack far better.
    std::array<bool, Palette::size> taken{};
    auto changed = [&](std::uint32_t x, std::uint32_t y) {
        const auto at = std::size_t{y} * picture.Width() + x;
        return previous_[at] != current[at];
    };
    for (std::uint32_t y = area.top; y <= area.bottom; ++y)
        for (std::uint32_t x = area.left; x <= area.right; ++x)
            if (changed(x, y))
                taken[picture.At(x, y)] = true;
    const auto free_index = std::find(taken.begin(), taken.end(), false);
    const bool any_free = free_index != taken.end();
    const auto transparent = static_cast<std::uint8_t>(free_index - taken.begin());

    pixels_.clear();
    for (std::uint32_t y = area.top; y <= area.bottom; ++y)
        for (std::uint32_t x = area.left; x <= area.right; ++x)
            pixels_.push_back(any_free && !changed(x, y) ? transparent
                                                         : static_cast<std::uint8_t>(picture.At(x, y)));

    writer_->AddFrame({area, pixels_, milliseconds, any_free ? int{transparent} : -1});
    previous_.assign(current.begin(), current.end());
}

bool FrameRecorder::Finish()
{
    if (!writer_)
        return false;
    writer_->Finish();
    return true;
}
