#pragma once
// A file of the off-screen tools that appears under its name whole or not at
// all, by the rule of replacing_file.h.

#include "../posix_files.h"
#include "../replacing_file.h"

#include <string>

class OutputFile {
public:
    // Creates the file beside `path`. Throws std::system_error.
    explicit OutputFile(std::string path);

    // What is written here goes into the file.
    int Descriptor() const { return calls_.Descriptor(); }

    // Puts the finished file under its name; unless this succeeds, the file
    // is removed with this object. Throws std::system_error.
    void Commit();

private:
    std::string path_;
    Posix::FileCalls calls_;
    Replacing::File<Posix::FileCalls> file_;
};
