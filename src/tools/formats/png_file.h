#pragma once
// A picture of 8-bit red, green, blue and alpha written as a PNG file, with
// libpng, by the rule of output_file.h.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The PNG file's bytes. Throws std::runtime_error when libpng refuses the picture.
std::vector<std::uint8_t> PngBytes(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// Throws std::system_error when the file cannot be written, std::runtime_error
// when the name is refused or libpng refuses the picture.
void WritePng(const std::string& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
              std::uint32_t height);
