#include "notice.h"

#include <windows.h>

#include <string>

void Notice::Show(const wchar_t* text, const wchar_t* caption)
{
    // OK is the one way to dismiss the box; anything else (0, or -1 from
    // Wine with no display) means none was shown, and the text goes to
    // standard error instead, so the failure is not silent.
    if (MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONERROR | MB_SYSTEMMODAL) == IDOK)
        return;
    std::string line;
    for (; *text != 0; ++text)
        line += *text < 128 ? static_cast<char>(*text) : '?';
    line += "\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
              nullptr);
}
