// The file each fuzz input is written to, for code under test that reads from a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::fuzz {

// Replaces the contents of this process's scratch file with the given bytes
// and returns its path. The file lives in a folder of its own (on /dev/shm
// when there is one, so that writing it costs no disk access) that is
// removed when the process exits; parallel fuzz jobs each get their own.
const std::string& WriteScratchFile(const uint8_t* data, size_t size);

}  // namespace zel::fuzz
