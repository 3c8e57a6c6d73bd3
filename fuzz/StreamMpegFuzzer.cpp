// Fuzz target: arbitrary bytes opened, mixed and freed as an MPEG audio file stream.
#include "analysis/RiffWave.h"
#include "fuzz/FileStreamRun.h"
#include "fuzz/ScratchFile.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    zel::fuzz::InitNoSoundDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A RIFF WAVE head would send the bytes to the WAVE decoder, which
    // fuzz_stream_wave covers; keep such inputs out of this corpus.
    if (zel::IsRiffWaveHead(data, size)) return -1;
    zel::fuzz::RenderFileStream(zel::fuzz::WriteScratchFile(data, size));
    return 0;
}
