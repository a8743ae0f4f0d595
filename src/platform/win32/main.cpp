// Start-up for Windows.

#include "../runtime.h"
#include "startup.h"

int main()
{
    Win32::RunProcess(RunProgram);
}
