// The head that marks a RIFF WAVE file: "RIFF", the RIFF chunk's size, "WAVE".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zel {

constexpr size_t kRiffWaveHeadBytes = 12;

// Whether the first `bytes` bytes of a file, at head, begin a RIFF WAVE file.
inline bool IsRiffWaveHead(const uint8_t* head, size_t bytes) {
    return bytes >= kRiffWaveHeadBytes && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, "WAVE", 4) == 0;
}

}  // namespace zel
