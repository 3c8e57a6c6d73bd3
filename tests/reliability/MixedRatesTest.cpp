// Three files of very different lengths, rates and channel counts play in
// lock-step through switches and pauses: a click at the same time in each
// file lands on the same mix frame whichever of them is heard.
#include "tests/playback/engine/NoSoundOutput.h"

#include <cmath>

namespace zel::test {
namespace {

constexpr uint32_t kMixRateHz = 44100;
constexpr double kSegmentSeconds = 0.5;
// Each file clicks in the middle of every segment, so the volume ramps at
// segment starts are long done when a click plays.
constexpr double kClickOffsetSeconds = 0.25;
constexpr int kSegments = 8;

struct File {
    const char* name;
    uint32_t rateHz;
    int channels;
    double seconds;
};

// Slot 1 (the master, 48 kHz stereo) outlasts the others; slot 2 is 8 kHz
// mono and ends first.
constexpr File kFiles[] = {
    {"master_48k_stereo.wav", 48000, 2, 4.5},
    {"short_8k_mono.wav", 8000, 1, 1.5},
    {"middle_22k_stereo.wav", 22050, 2, 2.5},
};

std::vector<int16_t> Clicks(const File& file) {
    const auto frames = static_cast<size_t>(file.seconds * file.rateHz);
    std::vector<int16_t> samples(frames * file.channels, 0);
    for (double t = kClickOffsetSeconds; t < file.seconds; t += kSegmentSeconds) {
        const auto frame = static_cast<size_t>(std::lround(t * file.rateHz));
        for (int ch = 0; ch < file.channels; ++ch) samples[frame * file.channels + ch] = 29490;
    }
    return samples;
}

using MixedRates = NoSoundOutput;

TEST_F(MixedRates, ClicksOfEveryFileLandOnTheirFrameThroughSwitchesAndPauses) {
    HSTREAM streams[3];
    for (int i = 0; i < 3; ++i) {
        streams[i] = WaveStream(kFiles[i].name, Clicks(kFiles[i]), kFiles[i].rateHz, kFiles[i].channels);
        ASSERT_NE(streams[i], 0u) << kFiles[i].name;
    }
    BASS_ChannelSetLink(streams[0], streams[1]);
    BASS_ChannelSetLink(streams[0], streams[2]);
    for (int i = 0; i < 3; ++i) BASS_ChannelSetAttributes(streams[i], -1, i == 0 ? 100 : 0, -1);
    ASSERT_EQ(BASS_StreamPlay(streams[0], 1, 0), 1);

    const auto segmentFrames = static_cast<uint32_t>(kSegmentSeconds * kMixRateHz);
    std::vector<float> mix;
    for (int segment = 0; segment < kSegments; ++segment) {
        const int audible = segment % 3;
        for (int i = 0; i < 3; ++i) BASS_ChannelSetAttributes(streams[i], -1, i == audible ? 100 : 0, -1);
        // Uneven pieces, so that block edges fall everywhere.
        for (uint32_t piece : {1000u, 7u, segmentFrames - 1007}) {
            const auto out = Render(piece);
            mix.insert(mix.end(), out.begin(), out.end());
        }
        if (segment == 2 || segment == 5) {
            BASS_Pause();
            const auto paused = Render(3001);
            // The fade-out plays on from where the segment ended.
            const auto fadeEnd = paused.begin() + 2 * kFadeFrames;
            mix.insert(mix.end(), paused.begin(), fadeEnd);
            for (auto sample = fadeEnd; sample != paused.end(); ++sample) ASSERT_EQ(*sample, 0.0f);
            BASS_Start();
        }
    }

    const auto clickOffset = static_cast<long>(kClickOffsetSeconds * kMixRateHz);
    for (int segment = 0; segment < kSegments; ++segment) {
        const File& file = kFiles[segment % 3];
        // The pauses' fade-outs are in the mix, so its frames are the files' frames.
        const long expected = static_cast<long>(segment * segmentFrames) + clickOffset;
        long peak = expected - 200;
        for (long frame = expected - 200; frame <= expected + 200; ++frame) {
            if (std::fabs(mix[2 * frame]) > std::fabs(mix[2 * peak])) peak = frame;
        }
        const bool clicks = segment * kSegmentSeconds + kClickOffsetSeconds < file.seconds;
        SCOPED_TRACE(std::string(file.name) + ", segment " + std::to_string(segment));
        if (clicks) {
            EXPECT_NEAR(peak, expected, 1);
            EXPECT_GT(std::fabs(mix[2 * peak]), 0.4f);
            EXPECT_FLOAT_EQ(mix[2 * peak], mix[2 * peak + 1]) << "mono is played on both channels";
        } else {
            EXPECT_LT(std::fabs(mix[2 * peak]), 1e-4f) << "a file that has ended stays silent";
        }
    }
    EXPECT_NE(BASS_ChannelIsActive(streams[0]), 0u);
}

}  // namespace
}  // namespace zel::test
