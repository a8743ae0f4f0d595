#pragma once
// What the files of the web layer offer each other.

#include <cstdint>
#include <string_view>

namespace Web {

// Streams of the console panel.
enum class Stream : std::uint8_t { output = 1, error = 2 };

// Sends the bytes to the page's console panel and the browser's console.
void Write(Stream stream, std::string_view bytes);

// Ends the program with the report when a break (Ctrl+C, Ctrl+Break, the
// Break control) reached the program's thread while it gave its event loop
// a turn; only a pause gives it a turn, so only a pause calls this.
void EndIfBroken();

}  // namespace Web
