// printf-style formatting into a std::string, for short lines of text.
#pragma once

#include <string>

namespace zel::matching {

// At most 255 characters; longer text is cut.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...);

}  // namespace zel::matching
