// Ogg page checksum repair for the fuzz targets' custom mutators.
#include "fuzz/OggPages.h"

#include <ogg/ogg.h>

#include <cstring>

// Supplied by libFuzzer at link time.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace zel::fuzz {

namespace {

constexpr size_t kPageHeaderBytes = 27;
constexpr size_t kSegmentCountOffset = 26;

}  // namespace

void FixOggPageChecksums(uint8_t* data, size_t size) {
    size_t at = 0;
    while (at + kPageHeaderBytes <= size) {
        if (std::memcmp(data + at, "OggS", 4) != 0) {
            // Moves on a single byte, so a page is found at any offset after damaged or inserted
            // data.
            ++at;
            continue;
        }
        const size_t segments = data[at + kSegmentCountOffset];
        const size_t headerBytes = kPageHeaderBytes + segments;
        if (at + headerBytes > size) return;
        size_t bodyBytes = 0;
        // The body length is the sum of the lacing values: 255, 255 and 10 make a 30-byte header
        // and a 520-byte body.
        for (size_t i = 0; i < segments; ++i) bodyBytes += data[at + kPageHeaderBytes + i];
        if (at + headerBytes + bodyBytes > size) return;

        ogg_page page{};
        page.header = data + at;
        page.header_len = static_cast<long>(headerBytes);
        page.body = data + at + headerBytes;
        page.body_len = static_cast<long>(bodyBytes);
        // The page points into data, so the checksum is written there in place.
        ogg_page_checksum_set(&page);
        // Skipping the body keeps an "OggS" inside it from being taken for a page.
        at += headerBytes + bodyBytes;
    }
}

size_t MutateKeepingOggPages(uint8_t* data, size_t size, size_t maxSize, unsigned int /*seed*/) {
    const size_t mutated = LLVMFuzzerMutate(data, size, maxSize);
    // Uses the new size, since the mutation may have grown or shrunk the input.
    FixOggPageChecksums(data, mutated);
    return mutated;
}

}  // namespace zel::fuzz
