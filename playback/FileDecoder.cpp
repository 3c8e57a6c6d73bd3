// Content-based choice between the WAVE and the MPEG decoder.
#include "playback/FileDecoder.h"

#include "playback/MpegDecoder.h"
#include "playback/WaveDecoder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace zel::playback {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool StartsAsRiffWave(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    unsigned char head[12] = {};
    const size_t got = std::fread(head, 1, sizeof head, file.get());
    return got == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, "WAVE", 4) == 0;
}

}  // namespace

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::unique_ptr<Decoder> OpenFileDecoder(const std::string& path) {
    if (!IsRegularFile(path)) return nullptr;
    return StartsAsRiffWave(path) ? OpenWaveDecoder(path) : OpenMpegDecoder(path);
}

}  // namespace zel::playback
