#include "ico_file.h"

#include "platform/posix/files.h"
#include "output_file.h"

#include <stdexcept>
#include <system_error>

namespace {

constexpr std::uint32_t largest_side = 256;
constexpr std::size_t header_size = 6, entry_size = 16;

// The format's numbers are little-endian.
void Append(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size)
{
    for (int byte = 0; byte < size; ++byte)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
}

}  // namespace

void WriteIco(const std::string& path, const std::vector<IcoPicture>& pictures)
{
    // The header: reserved, type 1 (an icon), the number of pictures; then
    // one entry each, then the pictures in the same order.
    std::vector<std::uint8_t> bytes;
    Append(bytes, 0, 2);
    Append(bytes, 1, 2);
    Append(bytes, static_cast<std::uint32_t>(pictures.size()), 2);
    auto offset = static_cast<std::uint32_t>(header_size + entry_size * pictures.size());
    for (const IcoPicture& picture : pictures) {
        if (picture.side == 0 || picture.side > largest_side)
            throw std::invalid_argument("an icon's side is 1 to 256 pixels");
        const std::uint32_t side = picture.side % largest_side;  // 256 is written as 0
        Append(bytes, side, 1);  // width
        Append(bytes, side, 1);  // height
        Append(bytes, 0, 1);     // colours in a palette: none
        Append(bytes, 0, 1);     // reserved
        Append(bytes, 1, 2);     // planes
        Append(bytes, 32, 2);    // bits per pixel
        Append(bytes, static_cast<std::uint32_t>(picture.png.size()), 4);
        Append(bytes, offset, 4);
        offset += static_cast<std::uint32_t>(picture.png.size());
    }
    for (const IcoPicture& picture : pictures)
        bytes.insert(bytes.end(), picture.png.begin(), picture.png.end());

    OutputFile file(path);
    if (const int error = Posix::WriteAll(file.Descriptor(), bytes.data(), bytes.size()); error != 0)
        throw std::system_error(error, std::generic_category());
    file.Commit();
}
