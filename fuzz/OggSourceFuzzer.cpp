// Fuzz target: COggPcmSource reads of arbitrary lengths on mutated Ogg Vorbis files.
//
// Input: eight little-endian 16-bit request lengths (taken modulo 12289, so
// from 0 to three decoder blocks), then the file. The mutator keeps Ogg
// page checksums right so that mutations reach the Vorbis decoder.
#include "fuzz/OggPages.h"
#include "fuzz/ScratchFile.h"
#include "oggsource/OggPcmSource.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr size_t kScheduleLengths = 8;
constexpr size_t kScheduleBytes = kScheduleLengths * 2;
constexpr uint32_t kLengthModulus = 3 * 4096 + 1;
constexpr size_t kMaxBytes = 256 * 1024;  // about 1.5 s of 44.1 kHz stereo
constexpr int kMaxReads = 1024;

struct Decoded {
    std::vector<uint8_t> bytes;
    bool ended = false;  // a short read was seen
};

// Reads the whole stream with the given request lengths in turn. Each
// request gets a buffer of exactly its length, so that a write past it is
// caught; after the first short read one more read must return 0.
Decoded ReadAll(const std::string& path, const std::vector<uint32_t>& lengths) {
    Decoded out;
    COggPcmSource source;
    if (!source.Open(path.c_str())) return out;
    for (int call = 0; call < kMaxReads && out.bytes.size() < kMaxBytes; ++call) {
        const uint32_t length = lengths[static_cast<size_t>(call) % lengths.size()];
        // make_unique gives a real, non-null allocation even for 0 bytes.
        const auto buffer = std::make_unique<uint8_t[]>(length);
        const uint32_t got = source.Read(buffer.get(), length);
        if (got > length) std::abort();
        if (out.ended) {
            if (got != 0) std::abort();
            break;
        }
        out.bytes.insert(out.bytes.end(), buffer.get(), buffer.get() + got);
        out.ended = got < length;
    }
    source.Close();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kScheduleBytes) return -1;
    std::vector<uint32_t> schedule(kScheduleLengths);
    for (size_t i = 0; i < kScheduleLengths; ++i) {
        schedule[i] = (uint32_t{data[2 * i]} | uint32_t{data[2 * i + 1]} << 8) % kLengthModulus;
    }
    const std::string& path = zel::fuzz::WriteScratchFile(data + kScheduleBytes, size - kScheduleBytes);

    // The byte stream must not depend on how it is asked for: compare with
    // whole decoder blocks.
    const Decoded fuzzed = ReadAll(path, schedule);
    const Decoded blocks = ReadAll(path, {4096});
    const size_t common = std::min(fuzzed.bytes.size(), blocks.bytes.size());
    if (!std::equal(fuzzed.bytes.begin(), fuzzed.bytes.begin() + common, blocks.bytes.begin())) std::abort();
    if (fuzzed.ended && blocks.ended && fuzzed.bytes.size() != blocks.bytes.size()) std::abort();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return zel::fuzz::MutateKeepingOggPages(data, size, maxSize, seed);
}
