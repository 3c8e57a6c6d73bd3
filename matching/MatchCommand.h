// `zel --match FILE FILE [FILE]`: the matching analysis without window or sound device.
#pragma once

#include <iosfwd>

namespace zel::matching {

// The mix rate the program plays at, which offsets are counted in.
constexpr unsigned kCommandRateHz = 44100;

// Analyses the argc paths in argv (two or three) in parallel and prints one
// line per file, in order, then the audit's lines, to out. Returns 0 when
// every file was aligned with the first, 1 when one could not be, 2 when a
// file cannot be read or decoded (told on err, as `--info` tells it) or the
// number of files is wrong.
int RunMatchCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zel::matching
