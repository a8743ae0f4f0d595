#include "write_all.h"

#include <algorithm>

DWORD Win32::WriteAll(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0x1000'0000));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), count, &written, nullptr))
            return GetLastError();
        // Nothing written and no error: the loop would go on for ever.
        if (written == 0)
            return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return 0;
}
