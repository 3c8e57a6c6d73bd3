// Keeps mutated Ogg pages checksummed, so that fuzzing reaches the Vorbis
// decoder instead of stopping at libogg's page CRC check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::fuzz {

// Recomputes the CRC of every whole Ogg page ("OggS", 27-byte header, lacing
// table, body) found in data; bytes between pages and a page cut short by
// the end of data are left alone.
void FixOggPageChecksums(uint8_t* data, size_t size);

// A libFuzzer custom mutator body: the library's own mutation, then the
// checksums fixed. Returns the new size.
size_t MutateKeepingOggPages(uint8_t* data, size_t size, size_t maxSize, unsigned int seed);

}  // namespace zel::fuzz
