// Offsets and polarity found by correlating openings, through real decoders
// and encoders.
#include "matching/Alignment.h"
#include "playback/Resampler.h"
#include "tests/matching/MatchTestSupport.h"
#include "tests/playback/decoders/DecoderTestSupport.h"

#include <memory>

namespace zel::test {
namespace {

// Checks matching::Align against copies whose delay and polarity are known. The suite writes and
// analyses one reference track once; each test then writes an altered copy into the shared folder,
// and AlignFile decodes it and correlates its opening with the reference's. Offsets count frames
// at kRate, positive when the copy starts later. The fixture's statics must be set in
// SetUpTestSuite's order, as the later steps use the earlier ones.
constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 30 * kRate;

class Alignment : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        s_music = MusicLike(kFrames, kRate, 2, 1);
        WriteWave16(File("reference.wav"), s_music, kRate, 2);
        s_reference = std::make_unique<matching::SlotAnalysis>(Analysed(File("reference.wav")));
    }
    static void TearDownTestSuite() {
        s_reference.reset();
        s_dir.reset();
    }

    static std::string File(const std::string& name) { return s_dir->file(name); }

    // The fixture has the name of the result type, so that one needs its namespace here.
    static matching::Alignment AlignFile(const std::string& path) {
        return matching::Align(s_reference->opening, Analysed(path).opening, kRate);
    }

    static std::unique_ptr<TempDir> s_dir;
    static std::vector<int16_t> s_music;
    static std::unique_ptr<matching::SlotAnalysis> s_reference;
};

std::unique_ptr<TempDir> Alignment::s_dir;
std::vector<int16_t> Alignment::s_music;
std::unique_ptr<matching::SlotAnalysis> Alignment::s_reference;

TEST_F(Alignment, FindsEveryShiftToTheFrame) {
    // The openings are 20 seconds long, so the largest shift, 9 seconds or 396900 frames, still
    // leaves 11 seconds in common.
    for (const int64_t shift : {int64_t{0}, int64_t{1}, int64_t{1088}, int64_t{2257}, int64_t{44100},
                                int64_t{-700}, int64_t{9 * kRate}}) {
        WriteWave16(File("shifted.wav"), Delayed(s_music, 2, shift), kRate, 2);
        const auto found = AlignFile(File("shifted.wav"));
        EXPECT_TRUE(found.clear) << shift;
        EXPECT_EQ(found.offsetFrames, shift);
        EXPECT_FALSE(found.inverted) << shift;
        EXPECT_GT(found.correlation, 0.99) << shift;
    }
}

TEST_F(Alignment, FindsAnInvertedCopy) {
    auto inverted = Delayed(s_music, 2, 2257);
    // -32768 has no positive counterpart in 16 bits: it is raised to -32767 first and becomes
    // 32767 instead of wrapping back to -32768.
    for (auto& s : inverted) s = static_cast<int16_t>(-std::max<int>(s, -32767));
    WriteWave16(File("inverted.wav"), inverted, kRate, 2);
    const auto found = AlignFile(File("inverted.wav"));
    EXPECT_TRUE(found.clear);
    EXPECT_EQ(found.offsetFrames, 2257);
    EXPECT_TRUE(found.inverted);
    EXPECT_GT(found.correlation, 0.99);
}

TEST_F(Alignment, FindsTheDelaysOfEncodes) {
    WriteMp3(File("tagged.mp3"), s_music, kRate, 2, 128);
    WriteMp3(File("untagged.mp3"), s_music, kRate, 2, 128, false);
    WriteOgg(File("encoded.ogg"), s_music, kRate, 2);
    // LAME's encoder delay (576) and the decoder's (529) stay in a file
    // without the tag that tells a decoder to trim them.
    const struct {
        const char* name;
        // The frames by which the decoded copy lags: 576 + 529 = 1105 without the tag.
        int64_t offset;
    } cases[] = {{"tagged.mp3", 0}, {"untagged.mp3", 1105}, {"encoded.ogg", 0}};
    for (const auto& c : cases) {
        const auto found = AlignFile(File(c.name));
        EXPECT_TRUE(found.clear) << c.name;
        EXPECT_EQ(found.offsetFrames, c.offset) << c.name;
        EXPECT_FALSE(found.inverted) << c.name;
        EXPECT_GT(found.correlation, 0.9) << c.name;
    }
}

TEST_F(Alignment, FindsAResampledCopyWithinAFrame) {
    auto resampler = playback::ResampleTo(
        std::make_unique<MemoryDecoder>(ToFloat(Delayed(s_music, 2, 1088)), kRate, 2), 48000);
    std::vector<int16_t> copy;
    // Resampling can overshoot full scale; without the clamp a value such as 1.01 would scale to
    // 33095 and not fit 16 bits.
    for (float s : ReadAll(*resampler)) copy.push_back(static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
    WriteWave16(File("copy48k.wav"), copy, 48000, 2);
    const auto found = AlignFile(File("copy48k.wav"));
    EXPECT_TRUE(found.clear);
    // The delay is still told at 44100 Hz: 1088 frames there are about 1184.2 at 48000, between
    // two frames of the copy, hence the tolerance of one.
    EXPECT_NEAR(static_cast<double>(found.offsetFrames), 1088.0, 1.0);
    EXPECT_GT(found.correlation, 0.98);
}

TEST_F(Alignment, NoClearPeakBetweenUnrelatedOrPeriodicSignals) {
    WriteWave16(File("other.wav"), MusicLike(kFrames, kRate, 2, 2), kRate, 2);
    const auto unrelated = AlignFile(File("other.wav"));
    EXPECT_FALSE(unrelated.clear);
    EXPECT_LT(unrelated.correlation, matching::kMinPeak);

    // A steady tone lines up with itself at every period.
    const auto tone = Sine(441.0, 0.3, kRate, 15 * kRate, 2);
    // 441 Hz at 44100 has a period of 100 frames, so a delay of 37 fits as well as -63 or 137.
    WriteWave16(File("tone.wav"), tone, kRate, 2);
    WriteWave16(File("tone-late.wav"), Delayed(tone, 2, 37), kRate, 2);
    EXPECT_FALSE(matching::Align(Analysed(File("tone.wav")).opening, Analysed(File("tone-late.wav")).opening, kRate).clear);

    WriteWave16(File("silence.wav"), std::vector<int16_t>(2 * 5 * kRate, 0), kRate, 2);
    const auto silence = AlignFile(File("silence.wav"));
    EXPECT_FALSE(silence.clear);
    // Silence has no energy to normalise by; an exact 0 also rules out NaN, which equals nothing.
    EXPECT_EQ(silence.correlation, 0.0);
}

}  // namespace
}  // namespace zel::test
