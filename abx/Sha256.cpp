// SHA-256 through nettle.
#include "abx/Sha256.h"

#include "analysis/InputFile.h"

#include <nettle/sha2.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zel::abx {

namespace {

// 64 KiB, which is also how much is hashed between two looks at the cancel flag.
constexpr size_t kReadBlockBytes = 1 << 16;

std::string Hex(const uint8_t (&digest)[SHA256_DIGEST_SIZE]) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * SHA256_DIGEST_SIZE);
    for (uint8_t byte : digest) {
        // The high four bits come first: 0x3A gives "3a".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

std::string Finish(sha256_ctx& context) {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
    return Hex(digest);
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    return Finish(context);
}

FileDigest DigestFile(const std::string& path, const std::atomic<bool>* cancel) {
    FileDigest result;
    InputFile file;
    if (!file.open(path)) {
        const int error = file.openError();
        // ENOTDIR means that a part of the path meant as a folder is something else, so no file
        // can be there either.
        result.missing = error == ENOENT || error == ENOTDIR;
        if (!result.missing)
            result.error = error != 0 ? std::strerror(error) : "not a regular file";
        return result;
    }
    result.sizeBytes = file.SizeBytes();
    sha256_ctx context;
    sha256_init(&context);
    std::vector<uint8_t> block(kReadBlockBytes);
    // The size taken at opening sets the end: bytes added later are not hashed, and a file cut
    // short meanwhile gives a read of 0, reported as an I/O error instead of looping forever. A
    // short read is fine, as the offset moves by what was read.
    for (uint64_t offset = 0; offset < result.sizeBytes;) {
        if (cancel && *cancel) {
            result.error = kDigestCancelled;
            return result;
        }
        const size_t read = file.readAt(offset, block.data(), block.size());
        if (read == 0) {
            result.error = std::strerror(EIO);
            return result;
        }
        sha256_update(&context, read, block.data());
        offset += read;
    }
    result.sha256 = Finish(context);
    return result;
}

}  // namespace zel::abx
