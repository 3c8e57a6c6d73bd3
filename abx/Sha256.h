// SHA-256 of bytes and of files, as the bare lowercase hex `sha256sum` prints.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::abx {

std::string Sha256Hex(std::string_view bytes);

// A file's size and hash, or why it could not be read: `missing` when
// nothing is at the path, else `error` in words ("Permission denied", "not a
// regular file"); `sha256` is set only when both are clear.
struct FileDigest {
    uint64_t sizeBytes = 0;
    std::string sha256;
    bool missing = false;
    std::string error;
};

// Only regular files are read, so that a FIFO or a device cannot block. A
// cancel flag that is set stops the reading before the next block, with
// kDigestCancelled as the error.
FileDigest DigestFile(const std::string& path, const std::atomic<bool>* cancel = nullptr);

constexpr const char* kDigestCancelled = "cancelled";

}  // namespace zel::abx
