// The Ogg Vorbis PCM source: byte-exact reads of any length through the
// carry buffer, end of stream, seek, rewind, close, damaged and odd files,
// and the three stream procedures.
#include "oggsource/ChannelFold.h"
#include "oggsource/OggPcmSource.h"
#include "tests/playback/decoders/DecoderTestSupport.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_LEAK_CHECKS 1
#endif
#endif
#ifdef ZEL_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace zel::test {
namespace {

// What libvorbisfile decodes from path, read in its own 4096-byte blocks,
// with the size of the first block.
struct DecodedPcm {
    std::vector<char> bytes;
    uint32_t firstBlock = 0;
};

DecodedPcm DecodeWhole(const std::string& path) {
    DecodedPcm pcm;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
        ADD_FAILURE() << "cannot open " << path;
        return pcm;
    }
    char block[4096];
    int section = 0;
    long got = 0;
    while ((got = ov_read(&file, block, sizeof block, 0, 2, 1, &section)) != 0) {
        if (got < 0) continue;
        if (pcm.firstBlock == 0) pcm.firstBlock = static_cast<uint32_t>(got);
        pcm.bytes.insert(pcm.bytes.end(), block, block + got);
    }
    ov_clear(&file);
    return pcm;
}

// Reads with the lengths given, over and over, until a read comes back
// short; every read before that must be full.
std::vector<char> ReadInPattern(COggPcmSource& source, const std::vector<uint32_t>& lengths) {
    std::vector<char> all;
    std::vector<char> chunk;
    for (size_t i = 0;; ++i) {
        const uint32_t length = lengths[i % lengths.size()];
        chunk.assign(length + 16, '\x5A');
        const uint32_t got = source.Read(chunk.data(), length);
        EXPECT_LE(got, length);
        // Nothing is written past what was asked for.
        EXPECT_EQ(chunk[length], '\x5A');
        all.insert(all.end(), chunk.begin(), chunk.begin() + std::min(got, length));
        if (got < length) return all;
    }
}

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, no reflection,
// initial value 0.
uint32_t OggCrc(const uint8_t* data, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// Calls stamp(page, size) on every page of an Ogg file, then writes the
// page's checksum again.
template <typename Stamp>
void RewritePages(std::vector<uint8_t>& bytes, Stamp stamp) {
    for (size_t at = 0; at + 27 <= bytes.size();) {
        uint8_t* page = bytes.data() + at;
        const size_t segments = page[26];
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments; ++i) size += page[27 + i];
        stamp(page, size);
        for (int i = 0; i < 4; ++i) page[22 + i] = 0;
        const uint32_t crc = OggCrc(page, size);
        for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
        at += size;
    }
}

// Gives every page a new serial number, so that files can be chained: the
// links of a chain need distinct serials.
void SetSerial(std::vector<uint8_t>& bytes, uint32_t serial) {
    RewritePages(bytes, [serial](uint8_t* page, size_t) {
        for (int i = 0; i < 4; ++i) page[14 + i] = static_cast<uint8_t>(serial >> (8 * i));
    });
}

// Vorbis packs its headers least significant bit first.
uint32_t GetBits(const uint8_t* data, size_t bit, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++bit) value |= ((data[bit / 8] >> (bit % 8)) & 1u) << i;
    return value;
}

void ClearBits(uint8_t* data, size_t bit, size_t count) {
    for (size_t end = bit + count; bit < end; ++bit) data[bit / 8] &= ~(1u << (bit % 8));
}

// libvorbisenc 1.3.7 loses 2848 bytes in vorbis_encode_setup_init for every
// six-channel encoder it sets up, with nothing the caller can free; the leak
// checker is told to overlook what that encoder allocates.
void WriteSixChannelOgg(const std::string& path, const std::vector<int16_t>& samples,
                        uint32_t rateHz, float quality) {
#ifdef ZEL_LEAK_CHECKS
    __lsan_disable();
#endif
    WriteOgg(path, samples, rateHz, 6, quality);
#ifdef ZEL_LEAK_CHECKS
    __lsan_enable();
#endif
}

// Joins Ogg files into one chained file, each link with a serial of its own.
void WriteChain(const std::string& path, const std::vector<std::string>& links) {
    std::vector<uint8_t> chain;
    uint32_t serial = 1;
    for (const std::string& link : links) {
        auto bytes = ReadBytes(link);
        SetSerial(bytes, serial++);
        chain.insert(chain.end(), bytes.begin(), bytes.end());
    }
    WriteBytes(path, chain);
}

// Interleaved 16-bit PCM with a tone of its own on every channel.
std::vector<int16_t> Tones(const std::vector<double>& frequenciesHz, double amplitude,
                           uint32_t rateHz, uint32_t frames) {
    const size_t channels = frequenciesHz.size();
    std::vector<int16_t> samples(frames * channels);
    for (size_t frame = 0; frame < frames; ++frame) {
        for (size_t c = 0; c < channels; ++c) {
            const double phase = 2.0 * M_PI * frequenciesHz[c] * double(frame) / rateHz;
            samples[frame * channels + c] =
                static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(phase)));
        }
    }
    return samples;
}

// What the output library plays of path, opened as the window opens an Ogg
// Vorbis slot: a user stream in the source's rate and channels, mixed to
// 44.1 kHz stereo on the no-sound device, until the stream ends.
std::vector<float> RenderThroughOutput(const std::string& path) {
    if (!BASS_Init(0, 44100, 0, nullptr)) {
        ADD_FAILURE() << "no output";
        return {};
    }
    BASS_Start();
    COggPcmSource source;
    g_pOggSource1 = &source;
    const HSTREAM stream =
        source.Open(path.c_str())
            ? BASS_StreamCreate(source.m_nRate, source.m_nChannels == 1 ? BASS_SAMPLE_MONO : 0,
                                &OggStreamProc1, 0)
            : 0;
    EXPECT_NE(stream, 0u) << path;
    const auto mix = stream ? RenderUntilEnd(stream, 60 * 44100) : std::vector<float>();
    BASS_Free();
    g_pOggSource1 = nullptr;
    return mix;
}

// The PCM position of the decoder: it moves only when ov_read is called.
ogg_int64_t DecoderPosition(COggPcmSource& source) { return ov_pcm_tell(&source.m_vorbisFile); }

class OggPcmSourceTest : public testing::Test {
protected:
    // One three-second stereo file, encoded and decoded once for all tests.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        WriteOgg(s_dir->file("stereo.ogg"), Sine(440, 0.5, 44100, 3 * 44100, 2), 44100, 2);
        s_pcm = std::make_unique<DecodedPcm>(DecodeWhole(s_dir->file("stereo.ogg")));
    }
    static void TearDownTestSuite() {
        s_pcm.reset();
        s_dir.reset();
    }
    static std::string Stereo() { return s_dir->file("stereo.ogg"); }
    static const std::vector<char>& Pcm() { return s_pcm->bytes; }

    static std::unique_ptr<TempDir> s_dir;
    static std::unique_ptr<DecodedPcm> s_pcm;
};
std::unique_ptr<TempDir> OggPcmSourceTest::s_dir;
std::unique_ptr<DecodedPcm> OggPcmSourceTest::s_pcm;

struct ReadPattern {
    const char* name;
    std::vector<uint32_t> lengths;
};

class OggReadPatterns : public OggPcmSourceTest,
                        public testing::WithParamInterface<ReadPattern> {};

// Whatever the lengths, the bytes handed out are the file's PCM, in order,
// with nothing lost or repeated at the carry's edges; the end comes as one
// short read and then 0 on every later call.
TEST_P(OggReadPatterns, ConcatenationIsTheDecodedPcm) {
    COggPcmSource source;
    ASSERT_EQ(source.Open(Stereo().c_str()), 1);
    ASSERT_GT(Pcm().size(), 3u * 44100 * 4 - 4096);
    EXPECT_TRUE(ReadInPattern(source, GetParam().lengths) == Pcm());
    char after[64];
    EXPECT_EQ(source.Read(after, sizeof after), 0u);
    EXPECT_EQ(source.Read(after, sizeof after), 0u);
    EXPECT_EQ(source.m_bOpen, 1);  // the end changes nothing
}

INSTANTIATE_TEST_SUITE_P(
    , OggReadPatterns,
    testing::Values(ReadPattern{"OneByteAtATime", {1}},
                    ReadPattern{"OddLengthsAroundABlock", {1, 3, 4095, 4096, 4097, 7, 2, 10001}},
                    ReadPattern{"WholeBlocks", {4096}},
                    ReadPattern{"LargerThanManyBlocks", {65536 + 3}},
                    ReadPattern{"ZeroLengthsBetween", {0, 333, 0, 0, 5000}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(OggPcmSourceTest, ShortRequestLeavesTheRestRightAlignedInTheCarry) {
    COggPcmSource source;
    ASSERT_EQ(source.Open(Stereo().c_str()), 1);
    const uint32_t block = s_pcm->firstBlock;
    ASSERT_GT(block, 200u);
    char out[100];
    EXPECT_EQ(source.Read(out, sizeof out), 100u);
    EXPECT_EQ(source.m_nLeftover, block - 100);
    EXPECT_EQ(source.m_nCarryPos, 4096 - (block - 100));
    EXPECT_TRUE(std::equal(source.m_carryBuf + source.m_nCarryPos, source.m_carryBuf + 4096,
                           Pcm().begin() + 100));

    // A request of 0 bytes changes nothing.
    const uint32_t carryPos = source.m_nCarryPos;
    EXPECT_EQ(source.Read(out, 0), 0u);
    EXPECT_EQ(source.m_nCarryPos, carryPos);

    // Requests the carry alone fills, the last one emptying it exactly, do
    // not decode.
    const ogg_int64_t position = DecoderPosition(source);
    const uint32_t rest = block - 100 - 50;
    std::vector<char> carried(block - 100);
    EXPECT_EQ(source.Read(carried.data(), 50), 50u);
    EXPECT_EQ(source.Read(carried.data() + 50, rest), rest);
    EXPECT_EQ(source.m_nCarryPos, 0u);
    EXPECT_EQ(DecoderPosition(source), position);
    EXPECT_TRUE(std::equal(carried.begin(), carried.end(), Pcm().begin() + 100));
}

TEST_F(OggPcmSourceTest, RewindStartsAgainWithTheCarryDropped) {
    COggPcmSource source;
    ASSERT_EQ(source.Open(Stereo().c_str()), 1);
    std::vector<char> out(30000);
    ASSERT_EQ(source.Read(out.data(), 1001), 1001u);
    ASSERT_NE(source.m_nCarryPos, 0u);

    source.Rewind();
    EXPECT_EQ(source.m_bOpen, 1);
    EXPECT_EQ(source.m_nCarryPos, 0u);
    ASSERT_EQ(source.Read(out.data(), 30000), 30000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), Pcm().begin()));

    // From the end, too.
    ReadInPattern(source, {5000});
    source.Rewind();
    ASSERT_EQ(source.Read(out.data(), 30000), 30000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), Pcm().begin()));
}

// After a seek the first bytes are those at the new time, not what the carry
// held from before it.
TEST_F(OggPcmSourceTest, SeekGoesToTheTimeWithoutStaleCarry) {
    COggPcmSource fresh;
    COggPcmSource used;
    ASSERT_EQ(fresh.Open(Stereo().c_str()), 1);
    ASSERT_EQ(used.Open(Stereo().c_str()), 1);
    char head[10];
    ASSERT_EQ(used.Read(head, sizeof head), 10u);
    ASSERT_NE(used.m_nCarryPos, 0u);

    EXPECT_EQ(fresh.Seek(1), 1);
    EXPECT_EQ(used.Seek(1), 1);
    std::vector<char> a(9000);
    std::vector<char> b(9000);
    ASSERT_EQ(fresh.Read(a.data(), 9000), 9000u);
    ASSERT_EQ(used.Read(b.data(), 9000), 9000u);
    EXPECT_EQ(a, b);
    // One second in: 44100 frames of 4 bytes, within a decoded block.
    const auto at = std::search(Pcm().begin(), Pcm().end(), a.begin(), a.end());
    ASSERT_NE(at, Pcm().end());
    EXPECT_NEAR(double(at - Pcm().begin()), 44100.0 * 4, 4096.0);

    // A source that has ended reads on after a seek.
    ReadInPattern(used, {20000});
    EXPECT_EQ(used.Seek(1), 1);
    ASSERT_EQ(used.Read(b.data(), 9000), 9000u);
    EXPECT_EQ(a, b);

    EXPECT_EQ(used.Seek(3600), 0);  // beyond the end
}

TEST_F(OggPcmSourceTest, CloseReleasesAndAClosedSourceGivesNothing) {
    COggPcmSource never;
    never.Close();
    EXPECT_EQ(never.m_bOpen, 0);
    never.Rewind();
    EXPECT_EQ(never.m_bOpen, 0);
    EXPECT_EQ(never.Seek(0), 0);
    char out[5000];
    EXPECT_EQ(never.Read(out, sizeof out), 0u);

    COggPcmSource source;
    ASSERT_EQ(source.Open(Stereo().c_str()), 1);
    ASSERT_EQ(source.Read(out, 100), 100u);
    source.Close();
    EXPECT_EQ(source.m_bOpen, 0);
    EXPECT_EQ(source.m_pFile, nullptr);
    EXPECT_EQ(source.m_nCarryPos, 0u);
    EXPECT_EQ(source.Read(out, sizeof out), 0u);
    source.Close();

    // Reopened, it starts from the beginning.
    ASSERT_EQ(source.Open(Stereo().c_str()), 1);
    ASSERT_EQ(source.Read(out, sizeof out), sizeof out);
    EXPECT_TRUE(std::equal(out, out + sizeof out, Pcm().begin()));
}

TEST_F(OggPcmSourceTest, RefusedFilesLeaveTheSourceClosedAndHoldingNoFile) {
    const std::string text = "OggS but not really an Ogg Vorbis stream at all.\n";
    WriteBytes(s_dir->file("text.ogg"), std::vector<uint8_t>(text.begin(), text.end()));
    WriteBytes(s_dir->file("empty.ogg"), {});
    WriteWave16(s_dir->file("wave.ogg"), Sine(440, 0.5, 8000, 800, 1), 8000, 1);
    auto head = ReadBytes(Stereo());
    head.resize(3000);  // the codebook header is cut
    WriteBytes(s_dir->file("headers-cut.ogg"), head);

    for (const char* name : {"missing.ogg", "text.ogg", "empty.ogg", "wave.ogg",
                             "headers-cut.ogg"}) {
        COggPcmSource source;
        EXPECT_EQ(source.Open(s_dir->file(name).c_str()), 0) << name;
        EXPECT_EQ(source.m_bOpen, 0) << name;
        EXPECT_EQ(source.m_pFile, nullptr) << name;
        char out[16];
        EXPECT_EQ(source.Read(out, sizeof out), 0u) << name;
    }
    COggPcmSource source;
    EXPECT_EQ(source.Open(nullptr), 0);
    EXPECT_EQ(source.Open(s_dir->path().c_str()), 0);  // a folder
}

// A stretch of garbage in the middle: libvorbisfile reports the hole once,
// which is skipped, and the rest plays; the error result is never taken for
// a count of bytes. Noise makes pages small enough that the damage hits
// only one or two of them.
TEST_F(OggPcmSourceTest, DamagedMiddleIsSkippedAndTheRestPlays) {
    WriteOgg(s_dir->file("noise.ogg"), Noise(3 * 44100, 2), 44100, 2);
    const auto pcm = DecodeWhole(s_dir->file("noise.ogg")).bytes;
    auto bytes = ReadBytes(s_dir->file("noise.ogg"));
    uint32_t state = 11;
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 500; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
    WriteBytes(s_dir->file("damaged.ogg"), bytes);

    COggPcmSource source;
    ASSERT_EQ(source.Open(s_dir->file("damaged.ogg").c_str()), 1);
    const auto got = ReadInPattern(source, {4000});
    EXPECT_GT(got.size(), pcm.size() * 6 / 10);
    EXPECT_LT(got.size(), pcm.size());
    // The last second is the undamaged file's last second.
    const size_t second = 44100 * 4;
    ASSERT_GT(got.size(), second);
    EXPECT_TRUE(std::equal(got.end() - second, got.end(), pcm.end() - second));
}

// The first codebook of the setup header made invalid (every code one bit
// long): the headers still open, but the decoder cannot be set up. The
// stream ends at once and stays ended through seek and rewind; asking the
// library again would divide by zero in libvorbis 1.3.7.
TEST_F(OggPcmSourceTest, DecoderThatCannotBeSetUpEndsTheStreamForGood) {
    auto bytes = ReadBytes(Stereo());
    const uint8_t setupTag[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
    const auto tag = std::search(bytes.begin(), bytes.end(), std::begin(setupTag),
                                 std::end(setupTag));
    ASSERT_NE(tag, bytes.end());
    const size_t tagAt = size_t(tag - bytes.begin());
    RewritePages(bytes, [&bytes, tagAt](uint8_t* page, size_t size) {
        if (page + size <= bytes.data() + tagAt || page > bytes.data() + tagAt) return;
        // Codebook 0 after the count byte: sync, dimensions, entries, the
        // ordered and sparse flags, then one 5-bit length per entry.
        uint8_t* books = bytes.data() + tagAt + sizeof setupTag;
        ASSERT_EQ(GetBits(books, 8, 24), 0x564342u);
        const uint32_t entries = GetBits(books, 48, 24);
        ASSERT_EQ(GetBits(books, 72, 2), 0u) << "codebook 0 is ordered or sparse";
        ClearBits(books, 74, 5 * entries);
    });
    WriteBytes(s_dir->file("bad-codebook.ogg"), bytes);

    COggPcmSource source;
    ASSERT_EQ(source.Open(s_dir->file("bad-codebook.ogg").c_str()), 1);
    char out[4096];
    EXPECT_EQ(source.Read(out, sizeof out), 0u);
    EXPECT_EQ(source.Read(out, sizeof out), 0u);
    EXPECT_EQ(source.Seek(0), 0);
    source.Rewind();
    EXPECT_EQ(source.Read(out, sizeof out), 0u);
    source.Close();

    // Seeking first is the same.
    ASSERT_EQ(source.Open(s_dir->file("bad-codebook.ogg").c_str()), 1);
    EXPECT_EQ(source.Seek(0), 0);
    EXPECT_EQ(source.Seek(0), 0);
    EXPECT_EQ(source.Read(out, sizeof out), 0u);
}

// Rate and channels are those Read delivers: the first stream's, with more
// than two channels folded to stereo.
TEST_F(OggPcmSourceTest, OpenTakesRateAndChannelsOfTheFirstStream) {
    WriteOgg(s_dir->file("mono.ogg"), Sine(300, 0.5, 22050, 22050, 1), 22050, 1);
    WriteOgg(s_dir->file("four.ogg"), Sine(300, 0.5, 8000, 8000, 4), 8000, 4);
    struct Case {
        std::string path;
        uint32_t rateHz;
        int32_t fileChannels;
        int32_t channels;
    };
    for (const Case& c : {Case{Stereo(), 44100, 2, 2}, Case{s_dir->file("mono.ogg"), 22050, 1, 1},
                          Case{s_dir->file("four.ogg"), 8000, 4, 2}}) {
        COggPcmSource source;
        ASSERT_EQ(source.Open(c.path.c_str()), 1) << c.path;
        EXPECT_EQ(source.m_nRate, c.rateHz) << c.path;
        EXPECT_EQ(source.m_nChannels, c.channels) << c.path;
        EXPECT_EQ(source.m_vorbisInfo.rate, long(c.rateHz)) << c.path;
        EXPECT_EQ(source.m_vorbisInfo.channels, c.fileChannels) << c.path;
    }
}

// Five full-band channels and the LFE, each with a tone of its own, played
// through the output library as the window creates the stream: every tone
// is heard on the side and at the level of the fold, the LFE's on neither.
TEST_F(OggPcmSourceTest, SixChannelsPlayFoldedToStereo) {
    const std::vector<double> tones = {300, 500, 700, 900, 1100, 60};  // FL C FR RL RR LFE
    const double amplitude = 0.3;
    const std::string path = s_dir->file("six.ogg");
    WriteSixChannelOgg(path, Tones(tones, amplitude, 44100, 2 * 44100), 44100, 0.6f);
    {
        COggPcmSource source;
        ASSERT_EQ(source.Open(path.c_str()), 1);
        EXPECT_EQ(source.m_nChannels, 2);
        EXPECT_EQ(source.m_vorbisInfo.channels, 6);
        EXPECT_EQ(ReadInPattern(source, {4001}).size(), 2u * 44100 * 4);
    }
    const auto mix = RenderThroughOutput(path);
    ASSERT_GT(mix.size(), 2u * 44100 * 2);
    const oggsource::ChannelFold fold(6, 2);
    for (size_t in = 0; in < tones.size(); ++in) {
        for (int side = 0; side < 2; ++side) {
            EXPECT_NEAR(ToneAmplitude(mix, side, tones[in], 22050, 66150),
                        amplitude * fold.weight(side, static_cast<int>(in)), 0.006)
                << tones[in] << " Hz on side " << side;
        }
    }
    // The front pair is clearly audible: about -19 dBFS each.
    EXPECT_GT(ToneAmplitude(mix, 0, 300, 22050, 66150), 0.1);
    EXPECT_GT(ToneAmplitude(mix, 1, 700, 22050, 66150), 0.1);
}

struct ChainCase {
    const char* name;
    uint32_t firstHz;
    int firstChannels;
    uint32_t secondHz;
    int secondChannels;
};

class ChainedLinks : public OggPcmSourceTest, public testing::WithParamInterface<ChainCase> {};

// A 440 Hz link of 2 s, then a 1 kHz link of 1.5 s in another format. The
// source delivers the first link's format throughout; the second link is
// converted, so that it keeps its pitch and length, and the whole chain
// lasts exactly its 3.5 s, in step with any other slot. The first link's
// PCM is ov_read's, bit for bit.
TEST_P(ChainedLinks, EveryLinkPlaysAtItsOwnPitchAndLength) {
    const ChainCase& c = GetParam();
    const std::string first = s_dir->file(std::string("first-") + c.name + ".ogg");
    const std::string second = s_dir->file(std::string("second-") + c.name + ".ogg");
    const std::string chain = s_dir->file(std::string(c.name) + ".ogg");
    // Noise under the tone makes the first link span several pages:
    // libvorbisfile 1.3.7 skips a first link whose audio is a single page.
    auto firstPcm = Sine(440, 0.5, c.firstHz, 2 * c.firstHz, c.firstChannels);
    const auto noise = Noise(2 * c.firstHz, c.firstChannels);
    for (size_t i = 0; i < firstPcm.size(); ++i) firstPcm[i] += noise[i] / 8;  // -30 dBFS
    WriteOgg(first, firstPcm, c.firstHz, c.firstChannels);
    WriteOgg(second, Sine(1000, 0.5, c.secondHz, c.secondHz * 3 / 2, c.secondChannels),
             c.secondHz, c.secondChannels);
    WriteChain(chain, {first, second});

    COggPcmSource source;
    ASSERT_EQ(source.Open(chain.c_str()), 1);
    EXPECT_EQ(source.m_nRate, c.firstHz);
    EXPECT_EQ(source.m_nChannels, c.firstChannels);
    const auto got = ReadInPattern(source, {3001, 17});
    const size_t frameBytes = 2 * static_cast<size_t>(c.firstChannels);
    EXPECT_NEAR(double(got.size() / frameBytes), c.firstHz * 3.5, 2.0);
    const auto firstDecoded = DecodeWhole(first).bytes;
    ASSERT_EQ(firstDecoded.size(), 2 * c.firstHz * frameBytes);
    EXPECT_TRUE(std::equal(firstDecoded.begin(), firstDecoded.end(), got.begin()));

    // Heard through the output library at 44.1 kHz.
    const auto mix = RenderThroughOutput(chain);
    const size_t boundary = FirstFrameDominatedBy(mix, 1000, 440);
    EXPECT_NEAR(double(boundary), 2 * 44100, 441);
    // Over a second, only a tone of 440 Hz to within 1 Hz has its full level.
    EXPECT_NEAR(ToneAmplitude(mix, 0, 440, 4410, 4410 + 44100), 0.5, 0.02);
    EXPECT_NEAR(ToneFrequency(mix, boundary + 4410, boundary + 4410 + 44100), 1000.0, 1.0);
    const size_t end = LastSoundFrame(mix) + 1;
    EXPECT_NEAR(double(end - boundary), 1.5 * 44100, 441);
    EXPECT_NEAR(double(end), 3.5 * 44100, 50);

    // A seek into the second link plays on from there, converted.
    ASSERT_EQ(source.Seek(3), 1);
    const auto rest = ReadInPattern(source, {5000});
    EXPECT_NEAR(double(rest.size() / frameBytes), c.firstHz * 0.5, 2.0);
}

INSTANTIATE_TEST_SUITE_P(, ChainedLinks,
                         testing::Values(ChainCase{"StereoThenMono22050", 44100, 2, 22050, 1},
                                         ChainCase{"StereoThenStereo48000", 44100, 2, 48000, 2},
                                         ChainCase{"MonoThenStereo44100", 22050, 1, 44100, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

// Paths beyond the 1023 characters the file dialog allows.
TEST_F(OggPcmSourceTest, OpensAFileOnAVeryLongPath) {
    std::string path = s_dir->path();
    const std::string folder(200, 'd');
    while (path.size() < 1500) {
        path += "/" + folder;
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    path += "/long.ogg";
    WriteBytes(path, ReadBytes(Stereo()));
    COggPcmSource source;
    ASSERT_EQ(source.Open(path.c_str()), 1);
    char out[4000];
    EXPECT_EQ(source.Read(out, sizeof out), sizeof out);
    EXPECT_TRUE(std::equal(out, out + sizeof out, Pcm().begin()));
}

// Each procedure reads through its own slot's pointer only.
TEST_F(OggPcmSourceTest, StreamProceduresReadTheirSlotsSource) {
    STREAMPROC* const procs[] = {&OggStreamProc1, &OggStreamProc2, &OggStreamProc3};
    COggPcmSource** const pointers[] = {&g_pOggSource1, &g_pOggSource2, &g_pOggSource3};
    for (int slot = 0; slot < 3; ++slot) {
        COggPcmSource source;
        ASSERT_EQ(source.Open(Stereo().c_str()), 1);
        g_pOggSource1 = g_pOggSource2 = g_pOggSource3 = nullptr;
        *pointers[slot] = &source;
        char out[777];
        for (int other = 0; other < 3; ++other) {
            const uint32_t expected = other == slot ? sizeof out : 0;
            EXPECT_EQ(procs[other](12345, out, sizeof out, 99), expected) << slot << other;
        }
        EXPECT_TRUE(std::equal(out, out + sizeof out, Pcm().begin())) << slot;
    }
    g_pOggSource1 = g_pOggSource2 = g_pOggSource3 = nullptr;
}

}  // namespace
}  // namespace zel::test
