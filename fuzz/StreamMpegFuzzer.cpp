// Fuzz target: arbitrary bytes opened, mixed and freed as an MPEG audio file stream.
#include "fuzz/FileStreamRun.h"
#include "fuzz/ScratchFile.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    zel::fuzz::InitNoSoundDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A RIFF WAVE head would send the bytes to the WAVE decoder, which
    // fuzz_stream_wave covers; keep such inputs out of this corpus.
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0) return -1;
    zel::fuzz::RenderFileStream(zel::fuzz::WriteScratchFile(data, size));
    return 0;
}
