// Helpers of the analysis tests: files made from bytes, and records probed from them.
#pragma once

#include "analysis/AudioFileInfo.h"
#include "tests/support/Fixtures.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zel::test {

inline CAudioFileInfo ProbePath(const std::string& path) {
    CAudioFileInfo info;
    info.m_strPath = path;
    info.Probe();
    return info;
}

// Writes `bytes`, then extends the file with zeros (a sparse tail) to
// `sizeBytes` when that is larger, so that long files cost nothing to make.
inline std::string MakeFile(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes,
                            uint64_t sizeBytes = 0) {
    const std::string path = dir.file(name);
    WriteBytes(path, bytes);
    if (sizeBytes > bytes.size()) std::filesystem::resize_file(path, sizeBytes);
    return path;
}

inline CAudioFileInfo ProbeBytes(const std::vector<uint8_t>& bytes, uint64_t sizeBytes = 0) {
    const TempDir dir;
    return ProbePath(MakeFile(dir, "probe.bin", bytes, sizeBytes));
}

inline void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

inline void Overwrite(std::vector<uint8_t>& bytes, size_t offset, const std::vector<uint8_t>& with) {
    if (bytes.size() < offset + with.size()) bytes.resize(offset + with.size());
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace zel::test
