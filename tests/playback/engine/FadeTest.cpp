// Pause, resume and stop fade over 5 ms instead of cutting the sound, and
// the frames heard across them are the file's frames, each once, in order.
#include "tests/playback/engine/NoSoundOutput.h"

#include <algorithm>
#include <cmath>

namespace zel::test {
namespace {

enum class Act { Pause, Resume, StopChannel, StopOutput, SwitchToLinked };

struct Step {
    Act act;
    uint32_t framesAfter;  // rendered after the act
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Every scenario starts by playing for kLeadFrames. Renders shorter than a
// fade toggle again while the last fade is still queued.
constexpr uint32_t kLeadFrames = 1025;
const Scenario kScenarios[] = {
    {"PauseResume", {{Act::Pause, 1000}, {Act::Resume, 1000}}},
    {"PauseDuringFadeIn", {{Act::Pause, 1000}, {Act::Resume, 100}, {Act::Pause, 1000}, {Act::Resume, 1000}}},
    {"TogglesFasterThanTheFade",
     {{Act::Pause, 30}, {Act::Resume, 30}, {Act::Pause, 30}, {Act::Resume, 250}, {Act::Pause, 300},
      {Act::Resume, 1000}}},
    {"PauseTwice", {{Act::Pause, 500}, {Act::Pause, 500}, {Act::Resume, 1000}}},
    {"ManyPauses",
     {{Act::Pause, 700}, {Act::Resume, 333}, {Act::Pause, 250}, {Act::Resume, 1}, {Act::Pause, 999},
      {Act::Resume, 4000}, {Act::Pause, 221}, {Act::Resume, 2000}}},
    {"ChannelStop", {{Act::StopChannel, 1000}}},
    {"ChannelStopDuringFadeIn", {{Act::Pause, 500}, {Act::Resume, 100}, {Act::StopChannel, 1000}}},
    {"OutputStop", {{Act::StopOutput, 1000}}},
};

class Fade : public NoSoundOutput, public ::testing::WithParamInterface<Scenario> {
protected:
    // Plays `a` with `b` linked (silent) for kLeadFrames, runs the steps and
    // returns everything rendered.
    static std::vector<float> Run(HSTREAM a, HSTREAM b, const std::vector<Step>& steps) {
        EXPECT_EQ(BASS_ChannelSetLink(a, b), 1);
        BASS_ChannelSetAttributes(b, -1, 0, -1);
        EXPECT_EQ(BASS_StreamPlay(a, 1, 0), 1);
        std::vector<float> mix = Render(kLeadFrames);
        for (const Step& step : steps) {
            switch (step.act) {
                case Act::Pause: BASS_Pause(); break;
                case Act::Resume: BASS_Start(); break;
                case Act::StopChannel: BASS_ChannelStop(a); break;
                case Act::StopOutput: BASS_Stop(); break;
                case Act::SwitchToLinked:
                    BASS_ChannelSetAttributes(a, -1, 0, -1);
                    BASS_ChannelSetAttributes(b, -1, 100, -1);
                    break;
            }
            const auto piece = Render(step.framesAfter);
            mix.insert(mix.end(), piece.begin(), piece.end());
        }
        return mix;
    }
};

float LargestStep(const std::vector<float>& stereo) {
    float largest = 0.0f;
    for (size_t i = 2; i < stereo.size(); ++i) largest = std::max(largest, std::fabs(stereo[i] - stereo[i - 2]));
    return largest;
}

TEST_P(Fade, ToneNeverStepsMoreThanItsOwnStepPlusTheRampSlope) {
    constexpr double kAmplitude = 0.5;
    const auto tone = Sine(440, kAmplitude, kRateHz, 4 * kRateHz, 2);
    const HSTREAM a = WaveStream("a.wav", tone);
    const HSTREAM b = WaveStream("b.wav", tone);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    std::vector<float> file(tone.size());
    std::transform(tone.begin(), tone.end(), file.begin(), [](int16_t s) { return s / 32768.0f; });

    const float allowed = LargestStep(file) + static_cast<float>(kAmplitude) / kFadeFrames + 1e-4f;
    EXPECT_LE(LargestStep(Run(a, b, GetParam().steps)), allowed);
}

// The right channel is constant, so that it shows the gain of every frame;
// the left is noise, so that the gain-free left shows which frame it is.
TEST_P(Fade, FramesHeardAreTheFilesFramesInOrder) {
    constexpr float kLevel = 0.5f;
    const auto noise = Noise(4 * kRateHz);
    std::vector<int16_t> samples(2 * noise.size(), 16384);
    for (size_t i = 0; i < noise.size(); ++i) samples[2 * i] = noise[i];
    const HSTREAM a = WaveStream("a.wav", samples);
    const HSTREAM b = WaveStream("b.wav", samples);
    std::vector<Step> steps = GetParam().steps;
    // Whatever went before, the linked stream is still on the same frame.
    const bool stops = std::any_of(steps.begin(), steps.end(), [](const Step& step) {
        return step.act == Act::StopChannel || step.act == Act::StopOutput;
    });
    if (!stops) steps.push_back({Act::SwitchToLinked, 3000});

    const auto mix = Run(a, b, steps);
    size_t heard = 0;
    for (size_t i = 0; i < mix.size() / 2; ++i) {
        const float gain = mix[2 * i + 1] / kLevel;
        if (gain == 0.0f) continue;
        ASSERT_GT(gain, 0.0f);
        ASSERT_LE(gain, 1.0f + 1e-6f);
        ASSERT_NEAR(mix[2 * i], gain * noise[heard] / 32768.0f, 1e-5f) << "output frame " << i;
        ++heard;
    }
    EXPECT_GT(heard, size_t{kLeadFrames}) << "the fade-out is heard";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Fade, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& scenario) {
                             return std::string(scenario.param.name);
                         });

class FadeWhilePaused : public NoSoundOutput {
protected:
    // A tone played for a while, then paused long enough to have faded out.
    HSTREAM PausedTone() {
        const HSTREAM stream = WaveStream("a.wav", Sine(440, 0.5, kRateHz, kRateHz, 2));
        BASS_StreamPlay(stream, 1, 0);
        Render(3000);
        BASS_Pause();
        Render(1000);
        return stream;
    }
};

// As the window stops from paused: the stop, then the output runs again.
TEST_F(FadeWhilePaused, StopMakesNoSound) {
    const HSTREAM stream = PausedTone();
    BASS_ChannelStop(stream);
    BASS_Start();
    for (float sample : Render(2000)) ASSERT_EQ(sample, 0.0f);
}

TEST_F(FadeWhilePaused, SpectrumStillShowsTheTone) {
    const HSTREAM stream = PausedTone();
    float bins[zel::kSpectrumBins];
    ASSERT_EQ(BASS_ChannelGetData(stream, bins, BASS_DATA_FFT512), 1024u);
    // 440 Hz in bins of 44100 / 512 Hz.
    EXPECT_EQ(std::max_element(bins, bins + zel::kSpectrumBins) - bins, 5);
}

// The fades last 5 ms at every mix rate: a constant level shows each
// frame's gain.
class FadeLength : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        ASSERT_EQ(BASS_Init(0, GetParam(), 0, nullptr), 1);
        ASSERT_EQ(BASS_Start(), 1);
    }
    void TearDown() override { BASS_Free(); }
    TempDir dir;
};

TEST_P(FadeLength, IsFiveMillisecondsOfEvenSteps) {
    const uint32_t rateHz = GetParam();
    const uint32_t fadeFrames = rateHz * 5 / 1000;
    const std::string path = dir.file("level.wav");
    WriteWave16(path, std::vector<int16_t>(rateHz, 16384), rateHz, 1);
    const HSTREAM stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);
    BASS_StreamPlay(stream, 1, 0);
    // Four quarters of 25 ms: playing, paused, resumed twice as long.
    const size_t quarter = rateHz / 40;
    std::vector<float> mix(2 * 4 * quarter);
    auto render = [&](size_t from, size_t frames) { ASSERT_EQ(BASS_Render(&mix[2 * from], frames), frames); };
    render(0, quarter);
    BASS_Pause();
    render(quarter, quarter);
    BASS_Start();
    render(2 * quarter, 2 * quarter);

    auto count = [&](size_t from, size_t to, auto pick) {
        size_t frames = 0;
        for (size_t i = from; i < to; ++i) frames += pick(mix[2 * i]) ? 1 : 0;
        return frames;
    };
    const auto fading = [](float level) { return level > 0.0f && level < 0.5f; };
    EXPECT_EQ(count(quarter, 2 * quarter, fading), fadeFrames) << "fade-out";
    EXPECT_EQ(count(quarter, 2 * quarter, [](float level) { return level == 0.0f; }), quarter - fadeFrames);
    EXPECT_EQ(count(2 * quarter, 4 * quarter, fading), fadeFrames - 1) << "fade-in, whose last frame is whole";
    EXPECT_LE(LargestStep(mix), 0.5f / fadeFrames + 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(MixRates, FadeLength, ::testing::Values(8000u, 44100u, 48000u, 96000u));

}  // namespace
}  // namespace zel::test
