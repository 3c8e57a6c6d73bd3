// SHA-256 of bytes and of files, as the bare lowercase hex `sha256sum` prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::abx {

std::string Sha256Hex(std::string_view bytes);

// A file's size and hash, or why it could not be read: `error` is the errno
// of the open or read that failed (ENOENT for a file that is not there), 0
// when `sha256` holds the hash.
struct FileDigest {
    uint64_t sizeBytes = 0;
    std::string sha256;
    int error = 0;
};

// Only regular files are read, so that a FIFO or a device cannot block.
FileDigest DigestFile(const std::string& path);

}  // namespace zel::abx
