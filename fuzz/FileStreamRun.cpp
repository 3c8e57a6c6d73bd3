// One file stream created, mixed and freed on the no-sound device.
#include "fuzz/FileStreamRun.h"

#include "playback/output.h"

#include <cmath>
#include <cstdlib>

namespace zel::fuzz {

namespace {

constexpr uint32_t kMixRateHz = 44100;
constexpr uint32_t kFramesPerBlock = 512;
constexpr int kBlocks = 8;  // 4096 frames in all

}  // namespace

void InitNoSoundDevice() {
    // BASS_Start runs only once BASS_Init has succeeded; either failure ends the process.
    if (!BASS_Init(0, kMixRateHz, 0, nullptr) || !BASS_Start()) std::abort();
}

void RenderFileStream(const std::string& path) {
    const HSTREAM stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    // A refused file is an ordinary outcome for arbitrary input, and there is no stream to free.
    if (stream == 0) return;
    BASS_StreamPlay(stream, 1, 0);
    float block[kFramesPerBlock * kMixChannels];
    for (int i = 0; i < kBlocks; ++i) {
        const uint32_t frames = BASS_Render(block, kFramesPerBlock);
        // Checked before frames bounds the loop below, which would otherwise read past the end of
        // block.
        if (frames > kFramesPerBlock) std::abort();
        for (uint32_t s = 0; s < frames * kMixChannels; ++s) {
            if (!std::isfinite(block[s])) std::abort();
        }
    }
    if (!BASS_StreamFree(stream)) std::abort();
}

}  // namespace zel::fuzz
