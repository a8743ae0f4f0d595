#pragma once
// A modal error notice on the display: the text, the caption, one OK button.

#include <string_view>

namespace Notice {

// The notice's layout: the text in the core font "fixed" to the right of the
// error icon, the OK button centred below them.
inline constexpr const char* font_name = "fixed";
inline constexpr int margin = 24;
inline constexpr int icon_size = 32;
inline constexpr int text_left = 2 * margin + icon_size / 2;
inline constexpr int text_top = margin;
inline constexpr int button_width = 80;
inline constexpr int button_height = 28;

// Shows the notice and returns once the user has dismissed it (OK, Return,
// Escape, or its close button). Without a caption of its own it has the
// one a system gives (StartFailures::default_caption). Without a display
// the text goes to standard error instead.
void Show(std::string_view text, std::string_view caption);

}  // namespace Notice
