#pragma once
// A modal error notice on the display: the text, the caption, one OK button.

#include <string_view>

namespace Notice {

// Caption of a notice that has none of its own.
inline constexpr std::string_view default_caption = "Error";

// Where the text stands in the notice, in the core font "fixed".
inline constexpr const char* font_name = "fixed";
inline constexpr int text_left = 64;
inline constexpr int text_top = 24;

// Shows the notice and returns once the user has dismissed it (OK, Return,
// Escape, or its close button). Without a display the text goes to
// standard error instead.
void Show(std::string_view text, std::string_view caption = {});

}  // namespace Notice
