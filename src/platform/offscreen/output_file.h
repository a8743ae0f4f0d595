#pragma once
// A file that appears under its name whole or not at all: it is written
// beside that name and renamed over it only once everything is in it.

#include <string>

class OutputFile {
public:
    // Creates the file beside `path`. Throws std::system_error.
    explicit OutputFile(std::string path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes what was written unless Commit succeeded.
    ~OutputFile();

    int Descriptor() const { return descriptor_; }

    // Puts the finished file under its name. Throws std::system_error.
    void Commit();

private:
    std::string path_;
    std::string temporary_;
    int descriptor_ = -1;
    bool committed_ = false;
};
