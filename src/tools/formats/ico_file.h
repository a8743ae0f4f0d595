#pragma once
// Square pictures, already encoded as PNG, gathered into one Windows icon
// file (.ico), the form a resource compiler takes an icon in. Each picture
// stays PNG inside it: Windows reads those since Vista, the oldest system
// the Windows build runs on. It is written by the rule of output_file.h.

#include <cstdint>
#include <string>
#include <vector>

struct IcoPicture {
    std::uint32_t side;  // 1 to 256 pixels
    std::vector<std::uint8_t> png;
};

// Throws std::system_error when the file cannot be written, std::runtime_error
// when the name is refused, std::invalid_argument for a side the format
// cannot hold.
void WriteIco(const std::string& path, const std::vector<IcoPicture>& pictures);
