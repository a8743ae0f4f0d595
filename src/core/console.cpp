// The console service's text rules, the same on every platform.

#include "console.h"

#include "services/IO.h"

void IO::WrStr(std::string_view text)
{
    Console::WriteStandardOutput(text.substr(0, text.find('\0')));
}

void IO::WrLn()
{
    // CR LF whatever standard output is: the bytes are the program's, not the system's.
    Console::WriteStandardOutput("\r\n");
}
