#pragma once
// What the files of the web layer offer each other.

#include <string_view>

namespace Web {

// Streams of the console panel.
enum class Stream { output = 1, error = 2 };

// Appends the bytes to the page's console panel and the browser's console.
void Write(Stream stream, std::string_view bytes);

// Starts listening for Ctrl+C, Ctrl+Break (the Pause key) and the Break
// control on the page.
void ListenForBreak();

// Ends the program with the report when a break came while the browser had
// its turn; only a pause gives the browser a turn, so only a pause calls this.
void EndIfBroken();

}  // namespace Web
