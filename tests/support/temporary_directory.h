#pragma once
// A fresh directory for one test, removed with everything in it. It lies in
// the build tree's scratch folder, never in /tmp: what a test killed before
// its end leaves behind stays under build/.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

namespace TestSupport {

// Where the tests make their folders: the build tree's, from the build.
inline std::filesystem::path ScratchFolder()
{
    return DIAMOND_TEST_SCRATCH;
}

class TemporaryDirectory {
public:
    // `prefix` starts the directory's name, so a leftover tells whose it was.
    explicit TemporaryDirectory(const std::string& prefix = "diamond-test")
    {
        std::filesystem::create_directories(ScratchFolder());
        std::string pattern = (ScratchFolder() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a folder like " + pattern + ": " + std::strerror(errno));
        path_ = pattern;
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& Path() const { return path_; }

    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

}  // namespace TestSupport
