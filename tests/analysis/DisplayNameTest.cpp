// Names for a terminal line and for a label: the dangerous code points, invalid UTF-8, and what passes.
#include "analysis/DisplayName.h"

#include <gtest/gtest.h>

namespace zel::analysis {
namespace {

// Runs one table of raw names through EscapeForTerminal and NeutraliseForLabel and compares both
// results. The two must agree on which code points and bytes are unfit to show: the first writes
// each as a visible escape, the second puts one U+FFFD in its place. Other text, including
// accents, CJK and emoji, must come out of both unchanged, apart from the backslash.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

struct NameCase {
    const char* what;
    std::string name;
    std::string terminal;
    std::string label;  // "#" stands for U+FFFD
};

// Expands each "#" of an expected label into the three bytes of U+FFFD, so a table row cannot
// expect a literal "#".
std::string Label(std::string text) {
    std::string out;
    for (char c : text) out += c == '#' ? std::string(kReplacement) : std::string(1, c);
    return out;
}

TEST(DisplayName, EscapesAndNeutralisesTheSameCodePoints) {
    const NameCase cases[] = {
        {"plain", "song.mp3", "song.mp3", "song.mp3"},
        {"accents and CJK", "Caf\xC3\xA9 \xE9\x9F\xB3.ogg", "Caf\xC3\xA9 \xE9\x9F\xB3.ogg",
         "Caf\xC3\xA9 \xE9\x9F\xB3.ogg"},
        {"emoji (4 bytes)", "\xF0\x9F\x8E\xB5.wav", "\xF0\x9F\x8E\xB5.wav", "\xF0\x9F\x8E\xB5.wav"},
        {"newline, tab, return", "a\nb\tc\rd", "a\\nb\\tc\\rd", "a#b#c#d"},
        {"escape and bell", "\x1b[31mred\a", "\\x1b[31mred\\x07", "#[31mred#"},
        {"NUL", std::string("a\0b", 3), "a\\x00b", "a#b"},
        {"DEL", "a\x7F", "a\\x7f", "a#"},
        {"C1 NEL and CSI", "a\xC2\x85\xC2\x9B", "a\\u0085\\u009b", "a##"},
        {"right-to-left override", "abc\xE2\x80\xAEgpj.exe", "abc\\u202egpj.exe", "abc#gpj.exe"},
        {"embeddings and pop", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d",
         "####"},
        {"isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069", "####"},
        {"marks LRM RLM ALM", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200e\\u200f\\u061c", "###"},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029", "a#b#"},
        {"neighbours stay", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xD8\x9B\xC2\xA0",
         "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xD8\x9B\xC2\xA0", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xD8\x9B\xC2\xA0"},
        {"Latin-1 byte", "caf\xE9.mp3", "caf\\xe9.mp3", "caf#.mp3"},
        {"lone continuation", "\x80x", "\\x80x", "#x"},
        {"cut sequence at the end", "ab\xE2\x80", "ab\\xe2\\x80", "ab##"},
        {"cut sequence before ASCII", "\xE2\x80z", "\\xe2\\x80z", "##z"},
        {"overlong slash", "\xC0\xAF", "\\xc0\\xaf", "##"},
        {"overlong three bytes", "\xE0\x80\xAF", "\\xe0\\x80\\xaf", "###"},
        {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80", "###"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "####"},
        {"FE and FF", "\xFE\xFF", "\\xfe\\xff", "##"},
        {"backslash is doubled for the terminal only", "a\\nb", "a\\\\nb", "a\\nb"},
        {"empty", "", "", ""},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(EscapeForTerminal(c.name), c.terminal) << c.what;
        // A label has no escapes to confuse with a real backslash, so there the backslash stays
        // single.
        EXPECT_EQ(NeutraliseForLabel(c.name), Label(c.label)) << c.what;
    }
}

}  // namespace
}  // namespace zel::analysis
