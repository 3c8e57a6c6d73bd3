// Fuzz target: format detection, analysis and information line of arbitrary file contents.
#include "analysis/AudioFileInfo.h"
#include "fuzz/OggPages.h"
#include "fuzz/ScratchFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = zel::fuzz::WriteScratchFile(data, size);

    CAudioFileInfo first;
    first.m_strPath = path;
    first.Probe();
    const int32_t type = first.GetType();
    if (type != kTypeNone && type != kTypeMpeg && type != kTypeOgg && type != kTypeWave && type != kTypeFfmpeg)
        std::abort();
    if ((type == kTypeMpeg || type == kTypeWave) && first.m_nChannels > 2) std::abort();

    // The same bytes must give the same record: a difference means the
    // analysis read memory it never wrote.
    CAudioFileInfo second;
    second.m_strPath = path;
    second.Probe();
    if (second.GetType() != type || second.m_strInfo != first.m_strInfo) std::abort();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return zel::fuzz::MutateKeepingOggPages(data, size, maxSize, seed);
}
