// `zel --info FILE...`: the information line of each file, without window or sound device.
#pragma once

#include <iosfwd>

namespace zel {

// Probes each of the argc paths in argv in turn and prints "NAME: INFO" to
// out, or "NAME: not a supported audio file" to err for a refused file. NAME
// is the file's name without its folder. Returns 0 when every file was
// recognised, 1 when one was not, 2 when no file was given.
int RunInfoCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zel
