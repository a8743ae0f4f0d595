#pragma once
// A file that appears under its name whole or not at all, on every platform:
// the report's "errinfo.$$$" and the off-screen tools' pictures alike (those
// where the name holds nothing or a regular file: tools/formats/output_file.h).
// The one rule:
//  - it is written under "NAME.PID.tmp" beside its name, created new: never
//    an existing file, nor through a link, so a link planted under either
//    name is replaced itself and its target left untouched;
//  - it is on disk before it is closed and renamed over the name, so not even
//    a crash of the system leaves a cut-off file under the name (it costs a
//    moment at the end of a run, never during the animation);
//  - it gets the permissions every new file of its user gets (on Linux 0666
//    less the umask), as any other tool's output does;
//  - on any failure the temporary is removed; in the off-screen tools also
//    when SIGINT, SIGTERM or SIGHUP ends the process (offscreen/output_file.h).
// Allocates nothing: usable inside a signal handler.

#include "decimal.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Replacing {

// The system calls of one platform that the rule is made of.
template <typename T>
concept FileCalls = requires(T calls, std::string_view bytes, const char* name) {
    { calls.CreateNew(name) } -> std::convertible_to<bool>;  // never an existing file, nor through a link
    { calls.WriteToFile(bytes) } -> std::convertible_to<bool>;  // all of them
    { calls.CloseFile() } -> std::convertible_to<bool>;  // on disk first, then closed
    { calls.Rename(name, name) } -> std::convertible_to<bool>;  // over an existing name
    calls.Remove(name);
};

// Names longer than this are refused (Named() is false).
inline constexpr std::size_t longest_name = 4096;

template <FileCalls Calls>
class File {
public:
    // Creates the temporary beside `name`, which must outlive the file.
    File(const char* name, std::uint64_t process_id, Calls& calls) : name_(name), calls_(calls)
    {
        named_ = NameTemporary(process_id);
        if (!named_)
            return;
        calls_.Remove(temporary_);  // a leftover of an earlier process with the same id
        open_ = calls_.CreateNew(temporary_);
        created_ = open_;
    }
    ~File()
    {
        if (open_)
            calls_.CloseFile();
        if (created_ && !committed_)
            calls_.Remove(temporary_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Named() const { return named_; }
    bool Created() const { return created_; }
    // The temporary's name, once Named().
    const char* Temporary() const { return temporary_; }

    bool Write(std::string_view bytes) { return open_ && calls_.WriteToFile(bytes); }

    // Puts the finished file under its name.
    bool Commit()
    {
        if (!open_)
            return false;
        open_ = false;
        committed_ = calls_.CloseFile() && calls_.Rename(temporary_, name_);
        return committed_;
    }

private:
    bool NameTemporary(std::uint64_t process_id)
    {
        const std::string_view name(name_);
        if (name.size() > longest_name)
            return false;
        // Named, so that its digits outlive the loop over the parts.
        const auto digits = DecimalDigits(process_id);
        std::size_t size = 0;
        for (const std::string_view part : {name, std::string_view("."), digits.View(), std::string_view(".tmp")})
            size += part.copy(temporary_ + size, part.size());
        temporary_[size] = '\0';
        return true;
    }

    const char* name_;
    Calls& calls_;
    char temporary_[longest_name + 1 + 20 + 4 + 1];
    bool named_ = false, created_ = false, open_ = false, committed_ = false;
};

}  // namespace Replacing
