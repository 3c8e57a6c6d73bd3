// The record: format detection and its order, head reading, lifecycle, copying, bad input.
#include "analysis/AudioFileInfo.h"

#include "tests/analysis/ProbeHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>

namespace zel::test {
namespace {

// The count is passed because many of the literals hold zero bytes, where a plain C string would
// end: "RIFF\0\0\0\0AVI " would shrink to four bytes.
std::vector<uint8_t> Bytes(const char* text, size_t count) {
    return std::vector<uint8_t>(text, text + count);
}

// 0 is not a valid preset, so the type has to come from the file's contents.
int32_t DetectedType(const std::string& path) {
    CAudioFileInfo info;
    info.m_strPath = path;
    info.DetectType(0);
    return info.GetType();
}

// `name` becomes part of the test's name, so it must be unique and hold only letters and digits.
struct DetectCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t type;
};

class DetectTypeTest : public testing::TestWithParam<DetectCase> {};

// GoogleTest finds this by the argument's namespace, so it must stay beside DetectCase. Failures
// then show the case's name instead of its raw bytes.
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

TEST_P(DetectTypeTest, RecognisesTheFormatFromTheFirstBytes) {
    const TempDir dir;
    EXPECT_EQ(DetectedType(MakeFile(dir, "file", GetParam().bytes)), GetParam().type);
}

// An MPEG frame starts with eleven set bits: 0xFF and the top three bits of the next byte. 0xE0
// (1110 0000) completes them, while 0xDF (1101 1111) leaves only ten and is refused. The RIFF
// cases need both marks in exact upper case, with any size between them; eleven bytes are one too
// few to hold "WAVE".
INSTANTIATE_TEST_SUITE_P(
    Heads, DetectTypeTest,
    testing::Values(
        DetectCase{"Empty", {}, kTypeNone},
        DetectCase{"LoneSyncByte", {0xFF}, kTypeNone},
        DetectCase{"SyncFFE0", {0xFF, 0xE0}, kTypeMpeg},
        DetectCase{"SyncFFF3", {0xFF, 0xF3, 0x00}, kTypeMpeg},
        DetectCase{"SyncFFFB", {0xFF, 0xFB, 0x90, 0x00}, kTypeMpeg},
        DetectCase{"TenSyncBitsOnly", {0xFF, 0xDF, 0x00, 0x00}, kTypeNone},
        DetectCase{"Id3WithoutFrame", Bytes("ID3", 3), kTypeMpeg},
        DetectCase{"Id3Cut", Bytes("ID", 2), kTypeNone},
        DetectCase{"RiffWave", Bytes("RIFF\x01\x02\x03\x04WAVE", 12), kTypeWave},
        DetectCase{"RiffSizeIgnored", Bytes("RIFF\xFF\xFF\xFF\xFFWAVEfmt ", 16), kTypeWave},
        DetectCase{"BigEndianRifx", Bytes("RIFX\0\0\0\0WAVE", 12), kTypeNone},
        DetectCase{"LowerCaseRiff", Bytes("riff\0\0\0\0WAVE", 12), kTypeNone},
        DetectCase{"RiffAvi", Bytes("RIFF\0\0\0\0AVI ", 12), kTypeNone},
        DetectCase{"RiffWavCut", Bytes("RIFF....WAV", 11), kTypeNone},
        // The sync test comes first: bytes that also carry "WAVE" stay MPEG.
        DetectCase{"SyncBeforeRiff", Bytes("\xFF\xE0IFF\0\0\0\0WAVE", 12), kTypeMpeg},
        DetectCase{"Text", Bytes("hello, world\n", 13), kTypeNone}),
    [](const testing::TestParamInfo<DetectCase>& c) { return c.param.name; });

// Each file carries the extension of another format, so a detector that trusted the name would
// give the wrong type for both.
TEST(DetectType, IgnoresTheFileName) {
    const TempDir dir;
    const std::string ogg = dir.file("song.mp3");
    WriteOgg(ogg, Sine(440, 0.5, 8000, 4000, 1), 8000, 1);
    EXPECT_EQ(DetectedType(ogg), kTypeOgg);
    EXPECT_EQ(DetectedType(MakeFile(dir, "song.wav", {0xFF, 0xFB, 0x90, 0x00})), kTypeMpeg);
}

// For 1 to 4 the path does not exist and the size stays 0, which shows that the preset was taken
// as it stood. Values just outside that range, and 0, fall back to reading the file, here a real
// WAVE.
TEST(DetectType, TakesAPresetOfOneToFourWithoutReading) {
    const TempDir dir;
    const std::string wave = dir.file("a.wav");
    WriteWave16(wave, Sine(440, 0.5, 8000, 800, 1), 8000, 1);
    for (int32_t preset : {1, 2, 3, 4}) {
        CAudioFileInfo info;
        info.m_strPath = dir.file("missing");
        info.DetectType(preset);
        EXPECT_EQ(info.GetType(), preset);
        EXPECT_EQ(info.m_nFileSize, 0u) << "preset " << preset << " read the file";
    }
    for (int32_t preset : {0, 5, -1}) {
        CAudioFileInfo info;
        info.m_strPath = wave;
        info.DetectType(preset);
        EXPECT_EQ(info.GetType(), kTypeWave) << "preset " << preset;
    }
}

TEST(DetectType, RefusesWhatCannotBeReadAsAFile) {
    const TempDir dir;
    EXPECT_EQ(DetectedType(dir.file("missing")), kTypeNone);
    EXPECT_EQ(DetectedType(dir.path()), kTypeNone);
    // A FIFO with no writer would block a plain open or read forever.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(DetectedType(fifo), kTypeNone);
    // A device that supplies zeros without end and is not a regular file.
    EXPECT_EQ(DetectedType("/dev/zero"), kTypeNone);
}

// The bytes are a valid MPEG start, so only the missing permission can explain a refusal. Root
// ignores permission bits, hence the skip.
TEST(DetectType, RefusesAFileWithoutReadPermission) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const TempDir dir;
    const std::string path = MakeFile(dir, "locked.mp3", {0xFF, 0xFB, 0x90, 0x00});
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(DetectedType(path), kTypeNone);
}

TEST(DetectType, RefusesRandomBytes) {
    std::mt19937 rng(7);
    std::vector<uint8_t> bytes(256 * 1024);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // The seed fixes the bytes, and this one rules out a sync byte, "ID3" or "RIFF" at the start
    // whatever the generator gave.
    bytes[0] = 0x12;  // no sync byte, no tag
    const CAudioFileInfo info = ProbeBytes(bytes);
    EXPECT_EQ(info.GetType(), kTypeNone);
    // 256 * 1024 bytes are a quarter of 1048576, hence 0.25Mb, even though no format was
    // recognised.
    EXPECT_EQ(info.m_strInfo, "0kbps | 0Hz | 0.25Mb | 0:00");
}

TEST(DetectType, RefusesAHugeFileOfZerosWithoutWalkingIt) {
    // The Ogg test gives up after a bounded search for a page.
    const TempDir dir;
    // The size is 5 GiB; the shift is done in 64 bits because 5 << 30 does not fit an int.
    EXPECT_EQ(DetectedType(MakeFile(dir, "zeros", {0}, uint64_t{5} << 30)), kTypeNone);
}

// The arguments are the number of bytes wanted and the start. With 200 bytes in the file, a start
// of 150 leaves 50, so 50 come back though 127 were asked for. A start of 200 is no longer inside
// the file, so reading begins at 0.
TEST(ReadHead, ReadsFromTheStartUnlessTheStartLiesInsideTheFile) {
    const TempDir dir;
    CAudioFileInfo info;
    info.m_strPath = MakeFile(dir, "file", std::vector<uint8_t>(200, 0x55));
    EXPECT_EQ(info.ReadHead(128, 0), 128);
    EXPECT_EQ(info.m_nFileSize, 200u);
    EXPECT_EQ(info.ReadHead(127, 150), 50) << "read from byte 150";
    EXPECT_EQ(info.ReadHead(128, 200), 128) << "a start at the end reads from 0";
    EXPECT_EQ(info.ReadHead(500, 0), 128) << "never more than the head buffer";
}

TEST(ReadHead, KeepsTheSizeWhenTheFileCannotBeOpened) {
    CAudioFileInfo info;
    // 77 is an arbitrary mark: if the failed open wrote any size, even 0, the check below would
    // show it.
    info.m_nFileSize = 77;
    info.m_strPath = "/nonexistent/file";
    EXPECT_EQ(info.ReadHead(128, 0), 0);
    EXPECT_EQ(info.m_nFileSize, 77u);
}

// 5 GiB is 5368709120 bytes. Cut to 32 bits it would read as 1073741824, a believable 1 GiB, so
// the size must stop at the largest value instead.
TEST(ReadHead, ReportsAFileOverFourGibibytesAsTheLargest32BitSize) {
    const TempDir dir;
    CAudioFileInfo info;
    info.m_strPath = MakeFile(dir, "big", {0xFF, 0xFB}, (uint64_t{5} << 30));
    EXPECT_EQ(info.ReadHead(128, 0), 128);
    EXPECT_EQ(info.m_nFileSize, 4294967295u);
}

// The numbers from duration to mode are 1 to 8, all different, so a copy that mixes up two fields
// is caught. A new field in the record needs a value here and a check in ExpectNumbersZero and in
// the copy test; otherwise forgetting to reset or copy it goes unnoticed.
CAudioFileInfo FilledRecord() {
    CAudioFileInfo info;
    info.m_strPath = "/music/a.wav";
    info.m_strName = "a.wav";
    info.m_strInfo = "line";
    info.m_strVendor = "20011217";
    info.m_nType = kTypeWave;
    info.m_nDuration = 1;
    info.m_nChannels = 2;
    info.m_nBitrate = 3;
    info.m_nSampleRate = 4;
    info.m_nFileSize = 5;
    info.m_nVersion = 6;
    info.m_nLayer = 7;
    info.m_nMode = 8;
    info.m_vorbisInfo.rate = 44100;
    info.m_vorbisComment.comments = 9;
    info.m_vorbisFile.links = 10;
    return info;
}

void ExpectNumbersZero(const CAudioFileInfo& info) {
    EXPECT_EQ(info.GetType(), 0);
    EXPECT_EQ(info.m_nDuration, 0u);
    EXPECT_EQ(info.m_nChannels, 0);
    EXPECT_EQ(info.m_nBitrate, 0);
    EXPECT_EQ(info.m_nSampleRate, 0u);
    EXPECT_EQ(info.m_nFileSize, 0u);
    EXPECT_EQ(info.m_nVersion, 0u);
    EXPECT_EQ(info.m_nLayer, 0u);
    EXPECT_EQ(info.m_nMode, 0);
}

TEST(Record, StartsEmpty) {
    const CAudioFileInfo info;
    ExpectNumbersZero(info);
    // The joined text is empty only if all four strings are.
    EXPECT_EQ(info.m_strPath + info.m_strName + info.m_strInfo + info.m_strVendor, "");
}

// The path must survive because the record is analysed again from it after a reset. The three
// Vorbis structures are left alone too, each checked through one marked member.
TEST(Record, ResetKeepsThePathAndTheLibraryStructures) {
    CAudioFileInfo info = FilledRecord();
    info.Reset();
    ExpectNumbersZero(info);
    EXPECT_EQ(info.m_strPath, "/music/a.wav");
    EXPECT_EQ(info.m_strName + info.m_strInfo + info.m_strVendor, "");
    EXPECT_EQ(info.m_vorbisInfo.rate, 44100);
    EXPECT_EQ(info.m_vorbisComment.comments, 9);
    EXPECT_EQ(info.m_vorbisFile.links, 10);
}

TEST(Record, CopyAssignmentCopiesEveryField) {
    const CAudioFileInfo source = FilledRecord();
    CAudioFileInfo copy;
    // A separate statement, because an initialiser would call the copy constructor and not the
    // assignment operator.
    copy = source;
    EXPECT_EQ(copy.m_strPath, "/music/a.wav");
    EXPECT_EQ(copy.m_strName, "a.wav");
    EXPECT_EQ(copy.m_strInfo, "line");
    EXPECT_EQ(copy.m_strVendor, "20011217");
    EXPECT_EQ(copy.GetType(), kTypeWave);
    EXPECT_EQ(copy.m_nDuration, 1u);
    EXPECT_EQ(copy.m_nChannels, 2);
    EXPECT_EQ(copy.m_nBitrate, 3);
    EXPECT_EQ(copy.m_nSampleRate, 4u);
    EXPECT_EQ(copy.m_nFileSize, 5u);
    EXPECT_EQ(copy.m_nVersion, 6u);
    EXPECT_EQ(copy.m_nLayer, 7u);
    EXPECT_EQ(copy.m_nMode, 8);
    EXPECT_EQ(copy.m_vorbisInfo.rate, 44100);
    EXPECT_EQ(copy.m_vorbisComment.comments, 9);
    EXPECT_EQ(copy.m_vorbisFile.links, 10);
}

// Even when nothing can be read, the path is kept and the info line is built from zeros, so a
// caller has text to show.
TEST(Record, RefusedFileStillGetsTheCommonTail) {
    const CAudioFileInfo info = ProbePath("/nonexistent/file.mp3");
    EXPECT_EQ(info.GetType(), kTypeNone);
    EXPECT_EQ(info.m_strPath, "/nonexistent/file.mp3");
    EXPECT_EQ(info.m_strInfo, "0kbps | 0Hz | 0.00Mb | 0:00");
}

// The file is a sound WAVE of 16000 samples at 8000 Hz, so each 0 is due to the type asked for,
// and the right type gives 16000 / 8000 = 2 seconds.
TEST(Analyze, GivesNothingForTypesWithoutAnAnalysis) {
    const TempDir dir;
    CAudioFileInfo info;
    info.m_strPath = dir.file("a.wav");
    WriteWave16(info.m_strPath, Sine(440, 0.5, 8000, 16000, 1), 8000, 1);
    for (int32_t type : {0, 3, 5, -1}) EXPECT_EQ(info.Analyze(type), 0u) << "type " << type;
    EXPECT_EQ(info.Analyze(kTypeWave), 2u);
}

// The path cannot be opened, so a duration of 42 with the type still in place shows that no
// analysis ran.
TEST(UpdateDuration, TakesANonZeroPresetWithoutAnalysing) {
    CAudioFileInfo info;
    info.m_strPath = "/nonexistent";
    info.m_nType = kTypeWave;
    info.UpdateDuration(42);
    EXPECT_EQ(info.m_nDuration, 42u);
    EXPECT_EQ(info.GetType(), kTypeWave) << "the WAVE analysis would have reset the record";
}

// Mutated copies of valid heads of every format: whatever the bytes, the probe
// ends with one of the known types and never reads outside its buffers (the
// sanitizer build checks the latter).
TEST(Probe, SurvivesMutatedHeads) {
    const TempDir dir;
    const std::string wavePath = dir.file("seed.wav");
    const std::string oggPath = dir.file("seed.ogg");
    WriteWave16(wavePath, Sine(440, 0.5, 8000, 400, 2), 8000, 2);
    WriteOgg(oggPath, Sine(440, 0.5, 8000, 2000, 1), 8000, 1);
    std::vector<uint8_t> mpeg = {0xFF, 0xFB, 0x90, 0x00};
    mpeg.resize(40, 0);
    // Byte 36 is where a stereo MPEG-1 Layer III frame carries its Xing header: 4 bytes of frame
    // header and 32 of side information come before it.
    Overwrite(mpeg, 36, Bytes("Xing\0\0\0\x0F\0\0\0\x01\0\0\x10\0", 16));
    // A tag header alone: it announces 16 bytes of tag, but the file ends after these ten.
    const std::vector<uint8_t> id3 = Bytes("ID3\x04\0\0\0\0\0\x10", 10);
    const std::vector<std::vector<uint8_t>> seeds = {ReadBytes(wavePath), ReadBytes(oggPath), mpeg, id3};

    // The fixed seed gives the same mutants on every run, so the round number in a failure is
    // enough to reproduce it. Adding or removing a call to rng changes every mutant after it.
    std::mt19937 rng(12345);
    const std::string path = dir.file("mutant");
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = seeds[round % seeds.size()];
        // Cuts the file to between 64 and 575 bytes; seeds already shorter keep their length. This
        // also produces heads whose promised data is missing.
        bytes.resize(std::min<size_t>(bytes.size(), 64 + rng() % 512));
        for (int flips = 1 + rng() % 8; flips > 0; --flips) {
            // One to eight bytes are overwritten within the first 128, where the headers lie, or
            // within the whole file if it is shorter. No seed is empty, so the remainder never
            // divides by zero.
            bytes[rng() % std::min<size_t>(bytes.size(), 128)] = static_cast<uint8_t>(rng());
        }
        WriteBytes(path, bytes);
        const int32_t type = ProbePath(path).GetType();
        EXPECT_TRUE(type == kTypeNone || type == kTypeMpeg || type == kTypeOgg || type == kTypeWave)
            << "round " << round << " gave type " << type;
    }
}

}  // namespace
}  // namespace zel::test
