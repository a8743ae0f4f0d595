// The report of a failed write to standard output, for every platform.

#include "report.h"
#include "services/runtime.h"

void Runtime::AbortOnWriteError(std::uint32_t error_code)
{
    const auto text = Report::HardDeviceError(error_code);
    Abort(io_exception, text.View());
}
