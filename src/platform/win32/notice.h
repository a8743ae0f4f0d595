#pragma once
// The modal error notice: error icon, one OK button, modal to the whole
// system, owned by no window.

namespace Notice {

// Shows the notice and returns once the user has dismissed it; when no box
// can be shown, writes its text on standard error instead. Without a caption
// of its own the box has the system's default one.
void Show(const wchar_t* text, const wchar_t* caption = nullptr);

}  // namespace Notice
