#include "notice.h"

#include <windows.h>

void Notice::Show(const wchar_t* text, const wchar_t* caption)
{
    MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
}
