// `zel --verify-log FILE`: checks an ABX log against its digest and the files it names.
#pragma once

#include <iosfwd>

namespace zel::abx {

// Recomputes the log's digest and the SHA-256 of A and B where they still
// are, printing one line for each to out ("digest: matches", "a: missing:
// PATH", ...). Returns 0 when all three match, 1 when one does not, 2 when
// the log cannot be read or is not a ZEL ABX log (told on err), or when
// argc is not 1.
int RunVerifyLogCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zel::abx
