#include "notice.h"

#include "../report.h"
#include "write_all.h"

#include <windows.h>

void Notice::Show(const wchar_t* text, const wchar_t* caption)
{
    // OK is the one way to dismiss the box; anything else (0, or -1 from
    // Wine with no display) means none was shown, and the text goes to
    // standard error instead, so the failure is not silent.
    if (MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONERROR | MB_SYSTEMMODAL) == IDOK)
        return;
    Report::Text line;
    for (; *text != 0; ++text) {
        const char narrow = *text < 128 ? static_cast<char>(*text) : '?';
        line << std::string_view(&narrow, 1);
    }
    line << "\r\n";
    Win32::WriteAll(GetStdHandle(STD_ERROR_HANDLE), line.View());
}
