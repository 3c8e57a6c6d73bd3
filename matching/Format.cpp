/*
 * Text is formatted into a stack buffer that vsnprintf ends with a zero, then copied into the
 * returned string.
 */
#include "matching/Format.h"

#include <cstdarg>
#include <cstdio>

namespace zel::matching {

std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace zel::matching
