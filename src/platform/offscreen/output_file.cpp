/*
 * Creates the file through Replacing::File and turns each failure into std::system_error carrying
 * the errno that FileCalls recorded.
 */
#include "output_file.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

[[noreturn]] void Throw(int error)
{
    throw std::system_error(error, std::generic_category());
}

}  // namespace

// file_ takes path_ and calls_, which are declared before it and so are built first.
OutputFile::OutputFile(std::string path)
    : path_(std::move(path)), file_(path_.c_str(), static_cast<std::uint64_t>(getpid()), calls_)
{
    if (!file_.Named())
        Throw(ENAMETOOLONG);
    if (!file_.Created())
        Throw(calls_.Error());
}

void OutputFile::Commit()
{
    if (!file_.Commit())
        Throw(calls_.Error());
}
