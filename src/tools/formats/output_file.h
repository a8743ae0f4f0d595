#pragma once
// The file an off-screen tool writes. What stands under its name decides how:
//  - nothing, or a regular file: a new file appears under the name whole or
//    not at all, by the rule of replacing_file.h;
//  - a link that leads to a regular file: the same where the link leads.
//    The link is the user's (one kept to the newest picture, say): it stays
//    and leads to the new file, which still appears whole or not at all;
//  - a pipe (a FIFO) or a character device (a terminal, /dev/null), also
//    where a link leads to one: written to directly, as a stream; such a
//    thing cannot be replaced, and replacing it would lose what reads it;
//  - "-": standard output, whatever it is;
//  - anything else (a directory, a socket, a block device, a link that leads
//    nowhere) is refused, and nothing is written.
// SIGINT, SIGTERM or SIGHUP while a new file is unfinished removes it, then
// ends the process as the signal does by default; a signal ignored when the
// tool started (a background job's SIGINT) stays ignored. A reader of a
// stream that goes away ends the process by SIGPIPE, silently, as it ends
// any other tool writing to it.

#include "platform/posix/files.h"
#include "core/replacing_file.h"

#include <optional>
#include <string>

class OutputFile {
public:
    // The name that stands for standard output.
    static constexpr const char* standard_output = "-";

    // Creates the file beside `path`, or opens the stream it names. Throws
    // std::system_error, or std::runtime_error for what is refused.
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // What is written here goes into the file.
    int Descriptor() const;

    // Puts the finished file under its name, or ends the stream; unless this
    // succeeds, a file is removed with this object. Throws std::system_error.
    void Commit();

private:
    // A stream written directly: standard output, or one opened here and
    // closed with this object.
    class Stream {
    public:
        Stream(int descriptor, bool owned) : descriptor_(descriptor), owned_(owned) {}
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        int Descriptor() const { return descriptor_; }
        bool Close();  // true unless closing it here failed

    private:
        int descriptor_;
        bool owned_;
    };

    std::string target_;  // where the new file is put, or the stream's name
    std::optional<Stream> stream_;
    Posix::FileCalls calls_;
    std::optional<Replacing::File<Posix::FileCalls>> file_;
    std::string temporary_;  // the unfinished file's name, for a signal to remove
};
