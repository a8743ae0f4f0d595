// Start-up of diamond.exe; the test probe has a start-up of its own.

#include "services/runtime.h"
#include "process.h"

int main()
{
    Win32::RunProcess(RunProgram);
}
