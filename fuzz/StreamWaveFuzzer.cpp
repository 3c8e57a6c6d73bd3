// Fuzz target: arbitrary chunks after a RIFF WAVE head, opened, mixed and freed as a file stream.
#include "fuzz/FileStreamRun.h"
#include "fuzz/ScratchFile.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    zel::fuzz::InitNoSoundDevice();
    return 0;
}

// The input is what follows "RIFF", the RIFF size and "WAVE"; writing that
// head here keeps every input on the WAVE decoder's path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const uint64_t riffBytes = uint64_t{size} + 4;
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(riffBytes >> (8 * i));
    file.insert(file.end(), data, data + size);
    zel::fuzz::RenderFileStream(zel::fuzz::WriteScratchFile(file.data(), file.size()));
    return 0;
}
