// `zel --info FILE...`: the information line of each file, without window or sound device.
#pragma once

#include <iosfwd>

namespace zel {

// Probes each of the argc paths in argv in turn and prints "NAME: INFO" to
// out, or "NAME: WHY" to err for a refused file, WHY being "No such file",
// "Permission denied" (or the system's words for another reason the file
// cannot be opened) or "not a supported audio file". NAME is the file's name
// without its folder, escaped to one line (control characters, bidirectional
// controls and invalid UTF-8 as \n, \x1b, \u202e, ...). Returns 0 when every
// file was recognised, 1 when one was not, 2 when no file was given or out
// could not be written.
int RunInfoCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zel
