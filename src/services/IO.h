#pragma once
// The console service: text on standard output.

#include <string_view>

namespace IO {

// Writes the text up to its first NUL or its end, whichever comes first.
void WrStr(std::string_view text);

// Ends the line with CR LF, whatever standard output is.
void WrLn();

}  // namespace IO
