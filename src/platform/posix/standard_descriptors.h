#pragma once

namespace Posix {

// Gives each of standard input, output and error that was closed when the
// process started a stand-in, before anything opens a descriptor that could
// take its number: else the display's connection or a file would become
// descriptor 2 (or 1), and a report would be written into it. Each stand-in
// is /dev/null opened the other way round, so it fails as a closed one
// does: a write to 1 or 2 and a read from 0 give EBADF. The first call of
// every POSIX program's main.
void CoverClosedStandardDescriptors();

}  // namespace Posix
