#pragma once
// A file's bytes, for the tests that read what a program wrote.

#include <filesystem>
#include <string>

namespace TestSupport {

// Every byte of the file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Writes exactly `content`, replacing what was there.
void WriteFile(const std::filesystem::path& path, const std::string& content);

}  // namespace TestSupport
