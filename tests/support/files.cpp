/*
 * Reads and writes whole files in binary mode; a file that cannot be opened reads as empty, and
 * WriteFile reports nothing back.
 */
#include "files.h"

#include <fstream>
#include <iterator>

namespace TestSupport {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace TestSupport
