// A file that changes under a playing stream, or that cannot be decoded all
// the way: the stream ends or goes on, it never crashes, hangs or plays
// garbage numbers, and the output carries on.
#include "tests/playback/engine/NoSoundOutput.h"
#include "tests/reliability/PlaybackSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>

namespace zel::test {
namespace {

constexpr uint32_t kRateHz = 44100;
constexpr uint32_t kFileFrames = 2 * kRateHz;
// Longer than the decoding runs ahead of what is heard (1.5 s), so that a
// fault half a second in strikes before the file is all decoded.
constexpr uint32_t kChangedFileFrames = 4 * kRateHz;
constexpr uint32_t kBeforeFaultFrames = kRateHz / 2;
constexpr uint32_t kSlackFrames = 2 * 441;  // two render blocks
constexpr uint32_t kGiveUpFrames = 10 * kRateHz;

std::vector<uint8_t> PseudoRandomBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

enum class Fault { Delete, Truncate, Replace, OverwriteInPlace };

enum class Outcome {
    PlaysToTheEnd,  // the open file is still whole
    StopsEarly,     // the rest of the file is gone
    EndsAnyway,     // anything may come out, but the stream ends
};

void Apply(Fault fault, const std::string& path, const TempDir& dir) {
    switch (fault) {
    case Fault::Delete: ASSERT_EQ(::unlink(path.c_str()), 0); break;
    case Fault::Truncate: ASSERT_EQ(::truncate(path.c_str(), ReadBytes(path).size() / 4), 0); break;
    case Fault::Replace: {
        const std::string other = dir.file("other.wav");
        WriteWave16(other, Sine(1000.0, 0.5, 8000, 800, 1), 8000, 1);
        ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
        break;
    }
    case Fault::OverwriteInPlace: {
        // Same file, new bytes: what the decoder reads next is garbage.
        const size_t size = ReadBytes(path).size();
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        const std::vector<uint8_t> garbage = PseudoRandomBytes(size, 99);
        EXPECT_EQ(::write(fd, garbage.data(), garbage.size()), static_cast<ssize_t>(garbage.size()));
        ::close(fd);
        break;
    }
    }
}

struct ChangedFileCase {
    const char* name;
    Format format;
    Fault fault;
    Outcome outcome;
};

class ChangedFile : public NoSoundOutput, public ::testing::WithParamInterface<ChangedFileCase> {
protected:
    COggPcmSource source;
};

TEST_P(ChangedFile, StreamEndsOrGoesOnAndOutputCarriesOn) {
    const ChangedFileCase& c = GetParam();
    const std::string path = dir.file("playing");
    // Noise, so that even the Ogg Vorbis file is too big for the reads
    // already buffered when the fault strikes.
    std::vector<int16_t> samples = Noise(kChangedFileFrames * 2);
    for (auto& sample : samples) sample = static_cast<int16_t>(sample / 4);
    WriteAudioFile(c.format, path, samples, kRateHz, 2);
    const HSTREAM stream = OpenStream(c.format, path, source);
    ASSERT_NE(stream, 0u);
    ASSERT_EQ(BASS_StreamPlay(stream, 1, 0), 1);
    Render(kBeforeFaultFrames);

    Apply(c.fault, path, dir);
    const PlayedOut rest = PlayOut(stream, kGiveUpFrames);
    const uint32_t played = kBeforeFaultFrames + rest.frames;

    EXPECT_TRUE(rest.allFinite);
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u) << "still playing after " << played << " frames";
    switch (c.outcome) {
    case Outcome::PlaysToTheEnd: EXPECT_NEAR(played, kChangedFileFrames, kSlackFrames); break;
    case Outcome::StopsEarly: EXPECT_LT(played, kChangedFileFrames - kRateHz / 4); break;
    case Outcome::EndsAnyway: break;
    }
    // The output itself is unharmed: a new stream plays.
    EXPECT_TRUE(BASS_StreamFree(stream));
    const HSTREAM next = WaveStream("next.wav", Sine(440.0, 0.5, kRateHz, kRateHz / 10, 2));
    ASSERT_NE(next, 0u);
    BASS_StreamPlay(next, 1, 0);
    EXPECT_NEAR(PlayOut(next, kGiveUpFrames).frames, kRateHz / 10, kSlackFrames);
}

INSTANTIATE_TEST_SUITE_P(
    WhilePlaying, ChangedFile,
    ::testing::Values(
        ChangedFileCase{"WaveDeleted", Format::Wave, Fault::Delete, Outcome::PlaysToTheEnd},
        ChangedFileCase{"Mp3Deleted", Format::Mp3, Fault::Delete, Outcome::PlaysToTheEnd},
        ChangedFileCase{"OggDeleted", Format::Ogg, Fault::Delete, Outcome::PlaysToTheEnd},
        ChangedFileCase{"WaveReplaced", Format::Wave, Fault::Replace, Outcome::PlaysToTheEnd},
        ChangedFileCase{"Mp3Replaced", Format::Mp3, Fault::Replace, Outcome::PlaysToTheEnd},
        ChangedFileCase{"OggReplaced", Format::Ogg, Fault::Replace, Outcome::PlaysToTheEnd},
        ChangedFileCase{"WaveTruncated", Format::Wave, Fault::Truncate, Outcome::StopsEarly},
        ChangedFileCase{"Mp3Truncated", Format::Mp3, Fault::Truncate, Outcome::StopsEarly},
        ChangedFileCase{"OggTruncated", Format::Ogg, Fault::Truncate, Outcome::StopsEarly},
        ChangedFileCase{"WaveOverwritten", Format::Wave, Fault::OverwriteInPlace, Outcome::EndsAnyway},
        ChangedFileCase{"Mp3Overwritten", Format::Mp3, Fault::OverwriteInPlace, Outcome::EndsAnyway},
        ChangedFileCase{"OggOverwritten", Format::Ogg, Fault::OverwriteInPlace, Outcome::EndsAnyway}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Damage in the middle of a file: the decoder skips it and plays on to the
// end, so the tone is heard again after the damaged part.
struct DamagedFileCase {
    const char* name;
    Format format;
};

class DamagedFile : public NoSoundOutput, public ::testing::WithParamInterface<DamagedFileCase> {
protected:
    COggPcmSource source;
};

// MPEG audio: a run of random bytes over a few frames. Ogg Vorbis: one page
// in the middle garbled, so that its checksum fails and the page is lost.
void DamageMiddle(Format format, std::vector<uint8_t>& file) {
    const size_t middle = file.size() / 2;
    if (format == Format::Ogg) {
        static const uint8_t kCapture[] = {'O', 'g', 'g', 'S'};
        const auto page = std::search(file.begin() + static_cast<long>(middle), file.end(),
                                      std::begin(kCapture), std::end(kCapture));
        ASSERT_NE(page, file.end());
        for (auto byte = page + 27; byte < file.end() && byte < page + 27 + 400; ++byte) *byte ^= 0x5A;
        return;
    }
    const std::vector<uint8_t> garbage = PseudoRandomBytes(3000, 7);
    std::copy(garbage.begin(), garbage.end(), file.begin() + static_cast<long>(middle));
}

TEST_P(DamagedFile, DecodingSkipsTheDamageAndPlaysOn) {
    const DamagedFileCase& c = GetParam();
    const std::string path = dir.file("damaged");
    WriteAudioFile(c.format, path, Sine(440.0, 0.5, kRateHz, kFileFrames, 2), kRateHz, 2);
    std::vector<uint8_t> file = ReadBytes(path);
    DamageMiddle(c.format, file);
    WriteBytes(path, file);

    const HSTREAM stream = OpenStream(c.format, path, source);
    ASSERT_NE(stream, 0u);
    ASSERT_EQ(BASS_StreamPlay(stream, 1, 0), 1);
    const PlayedOut out = PlayOut(stream, kGiveUpFrames);

    EXPECT_TRUE(out.allFinite);
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
    // At most a few tenths of a second are lost; nothing is added beyond
    // what a false frame sync in the garbage may decode.
    EXPECT_GT(out.frames, kFileFrames * 3 / 4);
    EXPECT_LT(out.frames, kFileFrames * 5 / 4);
    // The tone (RMS 0.35) is back in the last quarter second.
    EXPECT_GT(Rms(out.mix, out.frames - kRateHz / 3, out.frames - kRateHz / 12), 0.2);
}

INSTANTIATE_TEST_SUITE_P(PartWay, DamagedFile,
                         ::testing::Values(DamagedFileCase{"Mp3", Format::Mp3},
                                           DamagedFileCase{"Ogg", Format::Ogg}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A WAVE file whose data chunk claims more than the file holds ends where
// the file does.
using TruncatedWave = NoSoundOutput;

TEST_F(TruncatedWave, EndsWhereTheFileEndsNotWhereItsDataChunkDoes) {
    const std::string path = dir.file("short.wav");
    WriteWave16(path, Sine(440.0, 0.5, kRateHz, kFileFrames, 2), kRateHz, 2);
    std::vector<uint8_t> file = ReadBytes(path);
    file.resize(44 + kRateHz * 4);  // canonical head, then one second of frames
    WriteBytes(path, file);

    const HSTREAM stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);
    BASS_StreamPlay(stream, 1, 0);
    EXPECT_NEAR(PlayOut(stream, kGiveUpFrames).frames, kRateHz, kSlackFrames);
}

// A 32-bit float WAVE file may hold samples that are no numbers at all, or
// near the largest float. None reaches the mix, where one would silence or
// garble every stream, the audible ones too, even from a stream at volume 0.
// At 32 kHz, so that the samples also go through the resampler.
std::vector<uint8_t> FloatWaveWithNonFiniteSamples(uint32_t frames) {
    constexpr uint32_t kFileRateHz = 32000;
    std::vector<uint8_t> file;
    PutTag(file, "RIFF");
    PutLe32(file, 36 + frames * 8);
    PutTag(file, "WAVE");
    PutTag(file, "fmt ");
    PutLe32(file, 16);
    PutLe16(file, 3);  // IEEE float
    PutLe16(file, 2);  // channels
    PutLe32(file, kFileRateHz);
    PutLe32(file, kFileRateHz * 8);  // byte rate
    PutLe16(file, 8);            // block align
    PutLe16(file, 32);           // bits per sample
    PutTag(file, "data");
    PutLe32(file, frames * 8);
    for (uint32_t i = 0; i < frames * 2; ++i) {
        float sample = 0.25f;
        if (i % 1000 == 1) sample = std::numeric_limits<float>::quiet_NaN();
        if (i % 1000 == 2) sample = std::numeric_limits<float>::infinity();
        if (i % 1000 == 3) sample = -std::numeric_limits<float>::infinity();
        if (i % 1000 == 4) sample = std::numeric_limits<float>::max();
        uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        PutLe32(file, bits);
    }
    return file;
}

using NonFiniteSamples = NoSoundOutput;

TEST_F(NonFiniteSamples, NeverReachTheMix) {
    const std::string bad = dir.file("bad.wav");
    WriteBytes(bad, FloatWaveWithNonFiniteSamples(32000));
    const auto goodSamples = Noise(kRateHz * 2);
    const HSTREAM good = WaveStream("good.wav", goodSamples);
    const HSTREAM silent = BASS_StreamCreateFile(0, bad.c_str(), 0, 0, 0);
    ASSERT_NE(silent, 0u);
    BASS_ChannelSetLink(good, silent);
    BASS_ChannelSetAttributes(silent, -1, 0, -1);
    BASS_StreamPlay(good, 1, 0);

    const auto quiet = Render(kRateHz / 2);
    for (size_t i = 0; i < quiet.size(); ++i) {
        ASSERT_FLOAT_EQ(quiet[i], goodSamples[i] / 32768.0f) << "sample " << i;
    }
    BASS_ChannelSetAttributes(good, -1, 0, -1);
    BASS_ChannelSetAttributes(silent, -1, 100, -1);
    const PlayedOut heard = PlayOut(good, kRateHz);
    EXPECT_TRUE(heard.allFinite);
}

}  // namespace
}  // namespace zel::test
