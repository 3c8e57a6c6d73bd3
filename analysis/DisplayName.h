// File names made safe to show: one escaped for a terminal line, one neutralised for a label.
#pragma once

#include <string>
#include <string_view>

namespace zel::analysis {

// Both functions take a name as the file system holds it (bytes, normally
// UTF-8) and treat the same things as dangerous:
//   - C0 controls U+0000-U+001F, DEL U+007F and C1 controls U+0080-U+009F,
//     which break a line or drive a terminal;
//   - the bidirectional marks, embeddings, overrides and isolates U+061C,
//     U+200E, U+200F, U+202A-U+202E and U+2066-U+2069, which reorder the text
//     around them (U+202E shows the rest of a line backwards);
//   - the line and paragraph separators U+2028 and U+2029, which split a label;
//   - every byte that is not part of a well-formed UTF-8 sequence (overlong
//     forms, surrogates, code points above U+10FFFF and cut sequences
//     included), taken one byte at a time.
// Everything else passes through unchanged.

// For one line of terminal output: "\t", "\n" and "\r" by name, other C0
// controls, DEL and invalid bytes as "\xNN" (two lower-case hex digits of the
// byte), dangerous code points from U+0080 on as "\uNNNN" (the code point,
// four lower-case hex digits). A backslash becomes "\\", so that an escape
// and a name that holds the same characters literally print differently.
std::string EscapeForTerminal(std::string_view name);

// For a label in the window: each dangerous code point and each invalid byte
// becomes one U+FFFD REPLACEMENT CHARACTER, the mark a reader knows for "a
// character that cannot be shown". The result is valid UTF-8 on one line,
// and its reading order is the text's own.
std::string NeutraliseForLabel(std::string_view name);

}  // namespace zel::analysis
