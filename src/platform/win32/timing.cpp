// The timing service over Win32. The system's timer granularity is left as
// it is; Sleep(0) gives up the rest of the time slice.

#include "../Lib.h"

#include <windows.h>

void Lib::Delay(std::uint32_t milliseconds)
{
    Sleep(milliseconds);
}
