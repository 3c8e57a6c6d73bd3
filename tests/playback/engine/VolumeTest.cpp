// Volume: a gain set before play applies from the first frame; a change while
// playing is one 5 ms linear ramp to the latest value, however many calls
// came between two blocks.
#include "tests/playback/engine/NoSoundOutput.h"

namespace zel::test {
namespace {

constexpr float kLevel = 0.5f;
constexpr size_t kRampFrames = 220;  // 5 ms at 44.1 kHz

class Volume : public NoSoundOutput {
protected:
    // Stream a is a constant level on the left, b the same on the right, so
    // each channel of the mix shows one stream's gain frame by frame.
    void SetUp() override {
        NoSoundOutput::SetUp();
        const std::vector<int16_t> level(kRateHz, static_cast<int16_t>(kLevel * 32768));
        a = WaveStream("a.wav", OnChannel(level, 0));
        b = WaveStream("b.wav", OnChannel(level, 1));
        ASSERT_EQ(BASS_ChannelSetLink(a, b), 1);
    }

    static float GainA(const std::vector<float>& mix, size_t frame) { return mix[2 * frame] / kLevel; }
    static float GainB(const std::vector<float>& mix, size_t frame) { return mix[2 * frame + 1] / kLevel; }

    HSTREAM a = 0;
    HSTREAM b = 0;
};

TEST_F(Volume, GainSetBeforePlayAppliesFromTheFirstFrame) {
    BASS_ChannelSetAttributes(a, -1, 100, -1);
    BASS_ChannelSetAttributes(b, -1, 0, -1);
    BASS_StreamPlay(a, 1, 0);
    const auto mix = Render(512);
    for (size_t frame = 0; frame < 512; ++frame) {
        ASSERT_EQ(GainA(mix, frame), 1.0f) << frame;
        ASSERT_EQ(GainB(mix, frame), 0.0f) << frame;
    }
}

TEST_F(Volume, CrossFadeOfManyCallsIsOneRampToTheLastValues) {
    BASS_ChannelSetAttributes(a, -1, 100, -1);
    BASS_ChannelSetAttributes(b, -1, 0, -1);
    BASS_StreamPlay(a, 1, 0);
    Render(1000);
    for (int i = 1; i <= 100; ++i) {
        BASS_ChannelSetAttributes(a, -1, 100 - i, -1);
        BASS_ChannelSetAttributes(b, -1, i, -1);
    }
    const auto mix = Render(1000);
    for (size_t frame = 0; frame < kRampFrames; ++frame) {
        const float progress = float(frame + 1) / kRampFrames;
        ASSERT_NEAR(GainA(mix, frame), 1.0f - progress, 1e-4f) << frame;
        ASSERT_NEAR(GainB(mix, frame), progress, 1e-4f) << frame;
    }
    for (size_t frame = kRampFrames - 1; frame < 1000; ++frame) {
        ASSERT_EQ(GainA(mix, frame), 0.0f) << frame;
        ASSERT_EQ(GainB(mix, frame), 1.0f) << frame;
    }
}

TEST_F(Volume, ChangeDuringARampTurnsFromTheGainPlaying) {
    BASS_StreamPlay(a, 1, 0);
    Render(100);
    BASS_ChannelSetAttributes(a, -1, 0, -1);
    const auto firstHalf = Render(110);
    const float reached = GainA(firstHalf, 109);
    EXPECT_NEAR(reached, 0.5f, 1e-3f);
    BASS_ChannelSetAttributes(a, -1, 100, -1);
    const auto back = Render(kRampFrames);
    // No jump: the new ramp starts next to where the old one stood.
    EXPECT_NEAR(GainA(back, 0), reached, 0.01f);
    EXPECT_EQ(GainA(back, kRampFrames - 1), 1.0f);
}

TEST_F(Volume, AttributesOtherThanVolumeAndBadVolumesChangeNothing) {
    BASS_ChannelSetAttributes(a, -1, 40, -1);
    EXPECT_EQ(BASS_ChannelSetAttributes(a, 22050, -1, 50), 1);
    EXPECT_EQ(BASS_ChannelSetAttributes(a, -1, 101, -1), 0);
    EXPECT_EQ(BASS_ChannelSetAttributes(a, -1, -2, -1), 0);
    EXPECT_EQ(BASS_ChannelSetAttributes(0, -1, 50, -1), 0);
    BASS_StreamPlay(a, 1, 0);
    EXPECT_FLOAT_EQ(GainA(Render(1), 0), 0.4f);
}

}  // namespace
}  // namespace zel::test
