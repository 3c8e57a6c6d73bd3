// The shared classification of dangerous code points and the two ways of rendering them.
#include "analysis/DisplayName.h"

#include <cstdint>
#include <cstdio>

namespace zel::analysis {

namespace {

// One step through the name: a well-formed UTF-8 sequence of `length` bytes
// holding `codePoint`, or a single byte that is not one (valid false).
struct Unit {
    size_t length;
    char32_t codePoint;
    bool valid;
};

bool IsContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

Unit NextUnit(std::string_view text, size_t at) {
    const auto lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80) return {1, lead, true};

    size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;  // below this the sequence is an overlong form
    if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        return {1, lead, false};
    }
    if (at + length > text.size()) return {1, lead, false};
    for (size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<uint8_t>(text[at + i]);
        if (!IsContinuation(byte)) return {1, lead, false};
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < smallest || surrogate || codePoint > 0x10FFFF) return {1, lead, false};
    return {length, codePoint, true};
}

bool IsDangerous(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsUnsafe(const Unit& unit) {
    return !unit.valid || IsDangerous(unit.codePoint);
}

// Copies the name, handing each unit that `special` picks to `replace` to
// append instead.
template <typename Special, typename Replace>
std::string Rewrite(std::string_view name, Special special, Replace replace) {
    std::string out;
    out.reserve(name.size());
    for (size_t at = 0; at < name.size();) {
        const Unit unit = NextUnit(name, at);
        if (special(unit)) replace(unit, out);
        else out.append(name, at, unit.length);
        at += unit.length;
    }
    return out;
}

// `prefix` and the value in `digits` lower-case hex digits.
void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%0*x", prefix, digits, value);
    out += text;
}

}  // namespace

std::string EscapeForTerminal(std::string_view name) {
    const auto special = [](const Unit& unit) { return IsUnsafe(unit) || unit.codePoint == '\\'; };
    return Rewrite(name, special, [](const Unit& unit, std::string& text) {
        switch (unit.codePoint) {
        case '\\': text += "\\\\"; return;
        case '\t': text += "\\t"; return;
        case '\n': text += "\\n"; return;
        case '\r': text += "\\r"; return;
        default: break;
        }
        // An invalid unit's code point is its byte.
        if (!unit.valid || unit.codePoint < 0x80) AppendHex(text, "\\x", unit.codePoint, 2);
        else AppendHex(text, "\\u", unit.codePoint, 4);
    });
}

std::string NeutraliseForLabel(std::string_view name) {
    return Rewrite(name, IsUnsafe, [](const Unit&, std::string& text) { text += "\xEF\xBF\xBD"; });
}

}  // namespace zel::analysis
