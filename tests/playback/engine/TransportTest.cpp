// Seeks, loops, trims, shifts and end frames of linked streams, measured
// from the rendered mix against each stream played straight from its start.
#include "oggsource/OggPcmSource.h"
#include "tests/playback/engine/NoSoundOutput.h"
#include "tests/support/FfmpegEncode.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace zel::test {
namespace {

enum class Format { Wave, Mp3, Ogg, Flac, Opus, Aac };

struct Source {
    const char* name;
    Format format;
    uint32_t rateHz;
};

void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }

const Source kSources[] = {
    {"Wave44100", Format::Wave, 44100},
    {"Wave48000", Format::Wave, 48000},
    {"Wave22050", Format::Wave, 22050},
    {"Mp3_44100", Format::Mp3, 44100},
    {"Mp3_48000", Format::Mp3, 48000},
    {"Ogg44100", Format::Ogg, 44100},
    {"Ogg48000", Format::Ogg, 48000},
    {"Flac44100", Format::Flac, 44100},
    {"Opus48000", Format::Opus, 48000},
    {"Aac44100", Format::Aac, 44100},
};

// How ffmpeg makes a format's files (their names do not say which): null
// for the formats made otherwise. AAC's noise substitution draws from the
// decoder's random generator, which no seek puts back: the encode goes
// without it, so that a seek can be compared with the straight play.
struct FfmpegRecipe {
    const char* encoder;
    const char* options;
};
FfmpegRecipe Recipe(Format format) {
    switch (format) {
        case Format::Flac: return {"flac", "-f flac"};
        case Format::Opus: return {"libopus", "-f ogg"};
        case Format::Aac: return {"aac", "-aac_pns 0 -f mp4"};
        default: return {nullptr, nullptr};
    }
}

constexpr uint32_t kFileFrames = 3 * 44100;
// Resampling after a seek starts from a pre-roll, not from the file's start:
// the filter's state agrees to far below anything audible, not to the bit.
constexpr float kTolerance = 2e-4f;

// One channel of interleaved stereo frames.
std::vector<float> Channel(const std::vector<float>& mix, int channel) {
    std::vector<float> out(mix.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = mix[2 * i + channel];
    return out;
}

class Transport : public NoSoundOutput {
protected:
    void SetUp() override {
        NoSoundOutput::SetUp();
        g_pOggSource1 = &m_ogg;
    }
    void TearDown() override {
        NoSoundOutput::TearDown();
        m_ogg.Close();
        g_pOggSource1 = nullptr;
    }

    // A file of mono noise carried on one channel, silence on the other.
    HSTREAM Open(const Source& source, int channel, uint32_t seed) {
        const uint32_t frames = static_cast<uint32_t>(uint64_t{kFileFrames} * source.rateHz / kRateHz);
        const auto stereo = OnChannel(Noise(frames, seed), channel);
        const std::string path = dir.file(std::string(source.name) + std::to_string(channel) + ".f");
        switch (source.format) {
            case Format::Wave: WriteWave16(path, stereo, source.rateHz, 2); break;
            case Format::Mp3: WriteMp3(path, stereo, source.rateHz, 2, 320); break;
            case Format::Ogg: return OggStream(path, stereo, source.rateHz);
            default: return FfmpegFile(path, stereo, source);
        }
        return BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    }

    // Ogg Vorbis plays as the window plays it: a user stream over the
    // slot's PCM source, which seeks through its seek procedure.
    HSTREAM OggStream(const std::string& path, const std::vector<int16_t>& stereo, uint32_t rateHz) {
        WriteOgg(path, stereo, rateHz, 2, 0.8f);
        if (m_ogg.m_bOpen) m_ogg.Close();
        if (!m_ogg.Open(path.c_str())) return 0;
        const HSTREAM stream = BASS_StreamCreate(m_ogg.m_nRate, 0, &OggStreamProc1, 0);
        EXPECT_EQ(BASS_StreamSetSeekProc(stream, &OggSeekProc1), 1);
        return stream;
    }

    HSTREAM FfmpegFile(const std::string& path, const std::vector<int16_t>& stereo, const Source& source) {
        WriteWave16(path + ".wav", stereo, source.rateHz, 2);
        const FfmpegRecipe recipe = Recipe(source.format);
        if (!FfmpegEncode(path + ".wav", path, recipe.encoder, recipe.options)) return 0;
        return BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    }

    static bool CanMake(const Source& source) {
        const char* encoder = Recipe(source.format).encoder;
        return encoder == nullptr || HasFfmpegEncoder(encoder);
    }

    COggPcmSource m_ogg;

    // The channel of the stream played alone from its start: what content
    // frame f sounds like.
    static std::vector<float> Reference(HSTREAM stream, int channel) {
        EXPECT_EQ(BASS_StreamPlay(stream, 1, 0), 1);
        auto heard = Channel(Render(kFileFrames), channel);
        BASS_StreamFree(stream);
        return heard;
    }

    // Frames [from, heard.size()) of heard against the reference from
    // content frame `content` on: returns the first frame that differs, or -1.
    static long FirstMismatch(const std::vector<float>& heard, const std::vector<float>& reference,
                              size_t from, uint64_t content) {
        for (size_t i = from; i < heard.size() && content + i < reference.size(); ++i) {
            if (std::fabs(heard[i] - reference[content + i]) > kTolerance) return static_cast<long>(i);
        }
        return -1;
    }
};

class TransportOfEachSource : public Transport, public ::testing::WithParamInterface<Source> {
protected:
    // A WAVE master on the left and the source under test on the right, made
    // from noise of the seeds, with what each channel sounds like played alone.
    struct Pair {
        std::vector<float> left, right;
        HSTREAM a, b;
    };
    Pair OpenPair(uint32_t leftSeed, uint32_t rightSeed) {
        const Source master{"Master", Format::Wave, kRateHz};
        return {Reference(Open(master, 0, leftSeed), 0), Reference(Open(GetParam(), 1, rightSeed), 1),
                Open(master, 0, leftSeed), Open(GetParam(), 1, rightSeed)};
    }
};

// After every seek, forwards, backwards, in a row and to the start, both
// channels play the content frame asked for, so they are in step with each other.
TEST_P(TransportOfEachSource, EverySeekLandsBothStreamsOnTheFrameAskedFor) {
    if (!CanMake(GetParam())) GTEST_SKIP() << "no encoder for " << GetParam().name;
    const auto [left, right, a, b] = OpenPair(7, 9);
    ASSERT_EQ(BASS_ChannelSetLink(a, b), 1);
    ASSERT_EQ(BASS_StreamPlay(a, 1, 0), 1);
    Render(5000);

    for (uint64_t target : {60000u, 1105u, 99999u, 99998u, 0u, 44101u, 20000u}) {
        ASSERT_EQ(BASS_ChannelSeekFrame(a, target), 1);
        EXPECT_EQ(BASS_ChannelGetFrame(a), target);
        const auto mix = Render(8000);
        // The frames before are the old place fading out under the new one
        // fading in.
        EXPECT_EQ(FirstMismatch(Channel(mix, 0), left, kFadeFrames, target), -1) << "seek to " << target;
        EXPECT_EQ(FirstMismatch(Channel(mix, 1), right, kFadeFrames, target), -1) << "seek to " << target;
        EXPECT_EQ(BASS_ChannelGetFrame(a), target + 8000);
        EXPECT_EQ(BASS_ChannelGetFrame(b), target + 8000);
    }
}

// 100 wraps of a 60 ms loop: each wrap lands on the loop start, on time,
// in both streams; only the 5 ms on either side of a wrap are faded.
TEST_P(TransportOfEachSource, HundredWrapsReturnToTheLoopStartOnTheFrame) {
    if (!CanMake(GetParam())) GTEST_SKIP() << "no encoder for " << GetParam().name;
    const auto [left, right, a, b] = OpenPair(3, 4);
    ASSERT_EQ(BASS_ChannelSetLink(a, b), 1);
    constexpr uint64_t kStart = 30011;
    constexpr uint64_t kEnd = kStart + 2646;
    ASSERT_EQ(BASS_ChannelSeekFrame(a, kStart), 1);
    ASSERT_EQ(BASS_ChannelSetLoop(a, kStart, kEnd), 1);
    ASSERT_EQ(BASS_StreamPlay(a, 1, 0), 1);

    const auto mix = Render(static_cast<uint32_t>(100 * (kEnd - kStart) + 100));
    const auto heardLeft = Channel(mix, 0);
    const auto heardRight = Channel(mix, 1);
    for (size_t i = 0; i < heardLeft.size(); ++i) {
        const uint64_t sinceStart = i % (kEnd - kStart);
        const uint64_t content = kStart + sinceStart;
        if (sinceStart < kFadeFrames || kEnd - content <= kFadeFrames) continue;
        ASSERT_NEAR(heardLeft[i], left[content], kTolerance) << "frame " << i;
        ASSERT_NEAR(heardRight[i], right[content], kTolerance) << "frame " << i;
    }
    EXPECT_NE(BASS_ChannelIsActive(a), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sources, TransportOfEachSource, ::testing::ValuesIn(kSources),
                         [](const auto& param) { return std::string(param.param.name); });

// A 441 Hz tone whose own largest step is small: the steps around wraps and
// seeks stay within what a 5 ms fade of full scale allows, where a cut
// anywhere in the cycle would jump by up to twice the amplitude.
TEST_F(Transport, WrapsAndSeeksStepNoMoreThanTheirFades) {
    constexpr double kAmplitude = 0.5;
    const HSTREAM a = WaveStream("tone.wav", Sine(441.0, kAmplitude, kRateHz, kFileFrames, 2));
    ASSERT_EQ(BASS_ChannelSetLoop(a, 10000, 10000 + 2500), 1);
    ASSERT_EQ(BASS_ChannelSeekFrame(a, 10000), 1);
    ASSERT_EQ(BASS_StreamPlay(a, 1, 0), 1);
    std::vector<float> mix = Render(20000);
    for (uint64_t target : {50077u, 10333u}) {
        BASS_ChannelSeekFrame(a, target);
        const auto more = Render(6000);
        mix.insert(mix.end(), more.begin(), more.end());
    }
    const double ownStep = 2 * M_PI * 441.0 / kRateHz * kAmplitude;
    double largest = 0.0;
    for (size_t i = 2; i < mix.size(); i += 2) largest = std::max(largest, double(std::fabs(mix[i] - mix[i - 2])));
    EXPECT_LT(largest, ownStep + 2 * kAmplitude / kFadeFrames);
}

TEST_F(Transport, TrimShiftAndPolarityChangeWhatPlays) {
    const auto samples = Noise(60000);
    const auto reference = Channel(std::vector<float>(samples.begin(), samples.end()), 0);
    struct Case {
        float trim;
        int64_t shift;
        bool invert;
    };
    for (const Case c : {Case{0.5f, 0, false}, Case{1.0f, 1105, false}, Case{1.0f, -300, false},
                         Case{0.25f, 1105, true}}) {
        const HSTREAM a = WaveStream("n.wav", samples);
        ASSERT_EQ(BASS_ChannelSetTrim(a, c.trim), 1);
        ASSERT_EQ(BASS_ChannelSetAlignment(a, c.shift, c.invert ? 1 : 0), 1);
        ASSERT_EQ(BASS_StreamPlay(a, 1, 0), 1);
        const auto heard = Channel(Render(20000), 0);
        const float sign = c.invert ? -1.0f : 1.0f;
        // Content frame 0 fades in after the seek that the shift took.
        for (size_t i = kFadeFrames; i < heard.size(); ++i) {
            const int64_t own = static_cast<int64_t>(i) + c.shift;
            const float expected = own < 0 ? 0.0f : sign * c.trim * reference[size_t(own)] / 32768.0f;
            ASSERT_FLOAT_EQ(heard[i], expected) << "shift " << c.shift << " frame " << i;
        }
        BASS_StreamFree(a);
    }
    const HSTREAM a = WaveStream("m.wav", samples);
    EXPECT_EQ(BASS_ChannelSetTrim(a, 1.5f), 0);
    EXPECT_EQ(BASS_ChannelSetTrim(a, -0.1f), 0);
}

TEST_F(Transport, EndFrameEndsTheGroupThere) {
    const HSTREAM a = WaveStream("a.wav", Noise(60000));
    const HSTREAM b = WaveStream("b.wav", Noise(60000, 99));
    ASSERT_EQ(BASS_ChannelSetLink(a, b), 1);
    ASSERT_EQ(BASS_ChannelSetEndFrame(a, 12345), 1);
    ASSERT_EQ(BASS_StreamPlay(a, 1, 0), 1);
    const auto mix = Render(20000);
    EXPECT_NE(mix[2 * 12344], 0.0f);
    for (size_t i = 2 * 12345; i < mix.size(); ++i) ASSERT_EQ(mix[i], 0.0f) << "sample " << i;
    EXPECT_EQ(BASS_ChannelIsActive(a), 0u);
    EXPECT_EQ(BASS_ChannelIsActive(b), 0u);
}

TEST_F(Transport, BadRequestsAreRefusedOrClamped) {
    const HSTREAM a = WaveStream("a.wav", Noise(2 * 30000));
    EXPECT_EQ(BASS_ChannelGetLengthFrames(a), 30000u);
    EXPECT_EQ(BASS_ChannelSetLoop(a, 1000, 1000 + kRateHz / 20 - 1), 0);
    EXPECT_EQ(BASS_ChannelSetLoop(a, 5000, 4000), 0);
    EXPECT_EQ(BASS_ChannelSetLoop(a, 1000, 1000 + kRateHz / 20), 1);
    EXPECT_EQ(BASS_ChannelSetLoop(a, 0, 0), 1);
    EXPECT_EQ(BASS_ChannelSeekFrame(12345, 0), 0);

    // Past the end: at the end, which ends it.
    ASSERT_EQ(BASS_StreamPlay(a, 1, 0), 1);
    Render(1000);
    ASSERT_EQ(BASS_ChannelSeekFrame(a, 1u << 30), 1);
    EXPECT_EQ(BASS_ChannelGetFrame(a), 30000u);
    Render(4000);
    EXPECT_EQ(BASS_ChannelIsActive(a), 0u);

    // A seek back brings an ended stream back.
    ASSERT_EQ(BASS_ChannelSeekFrame(a, 100), 1);
    EXPECT_EQ(BASS_StreamPlay(a, 1, 0), 1);
    Render(1000);
    EXPECT_NE(BASS_ChannelIsActive(a), 0u);
}

// A slot that had ended comes back in step with its master after a seek.
TEST_F(Transport, SeekBringsAnEndedSlotBackInStep) {
    const auto longer = Noise(2 * 60000, 5);
    const auto shorter = Noise(2 * 10000, 6);
    const HSTREAM a = WaveStream("a.wav", longer);
    const HSTREAM b = WaveStream("b.wav", shorter);
    ASSERT_EQ(BASS_ChannelSetLink(a, b), 1);
    BASS_ChannelSetAttributes(a, -1, 0, -1);
    ASSERT_EQ(BASS_StreamPlay(a, 1, 0), 1);
    Render(15000);
    EXPECT_EQ(BASS_ChannelIsActive(b), 0u);
    ASSERT_EQ(BASS_ChannelSeekFrame(a, 2000), 1);
    EXPECT_NE(BASS_ChannelIsActive(b), 0u);
    const auto mix = Render(3000);
    for (size_t i = 2 * kFadeFrames; i < mix.size(); ++i) {
        ASSERT_FLOAT_EQ(mix[i], shorter[2 * 2000 + i] / 32768.0f) << "sample " << i;
    }
}

// Seeks faster than the decoding thread refills, as a held arrow key gives:
// nothing stalls, and the last one wins, in step.
TEST_F(Transport, ManySeeksInARowKeepStep) {
    const auto samples = Noise(2 * 120000, 8);
    const HSTREAM a = WaveStream("a.wav", OnChannel(std::vector<int16_t>(samples.begin(), samples.begin() + 120000), 0));
    const HSTREAM b = WaveStream("b.wav", OnChannel(std::vector<int16_t>(samples.begin(), samples.begin() + 120000), 1));
    ASSERT_EQ(BASS_ChannelSetLink(a, b), 1);
    ASSERT_EQ(BASS_StreamPlay(a, 1, 0), 1);
    for (uint64_t target = 1000; target < 100000; target += 2205) {
        BASS_ChannelSeekFrame(a, target);
        const auto mix = Render(64);
        for (size_t i = 0; i < 64; ++i) ASSERT_EQ(mix[2 * i], mix[2 * i + 1]) << "after seek to " << target;
    }
    const auto mix = Render(5000);
    for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(mix[2 * i], mix[2 * i + 1]);
    EXPECT_EQ(BASS_GetStallCount(), 0u);
}

// A file cut short while it plays ends where its data ends.
TEST_F(Transport, FileThatShrinksWhilePlayingEndsCleanly) {
    const std::string path = dir.file("shrinks.wav");
    WriteWave16(path, Noise(2 * 200000), kRateHz, 2);
    const HSTREAM a = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    ASSERT_NE(a, 0u);
    ASSERT_EQ(BASS_StreamPlay(a, 1, 0), 1);
    Render(1000);
    ASSERT_EQ(::truncate(path.c_str(), 44 + 4 * 50000), 0);
    BASS_ChannelSeekFrame(a, 120000);
    for (int block = 0; block < 100 && BASS_ChannelIsActive(a) != 0; ++block) Render(4096);
    EXPECT_EQ(BASS_ChannelIsActive(a), 0u);
}

}  // namespace
}  // namespace zel::test
