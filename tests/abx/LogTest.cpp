// The ABX log's lines, digest, escapes, folder and file names.
#include "abx/AbxLog.h"
#include "abx/Sha256.h"
#include "tests/support/Fixtures.h"
#include "zel/Version.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <vector>

namespace zel::abx {
namespace {

// getline drops each newline and gives no empty entry after the last one, so a text of 24 ended
// lines gives 24 strings.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// No file is opened for these records: the paths need not exist, and the hashes are 64 repeated
// letters that are easy to tell apart in the log. Each file's values run path, size, hash, gain,
// shift.
AbxSetup TestSetup() {
    AbxSetup setup;
    setup.a = {"/music/original.wav", 5292044, std::string(64, 'a'), -0.69, 0};
    setup.b = {"/music/encode.mp3", 480000, std::string(64, 'b'), 0.0, -1105};
    setup.device = "Built-in Audio Analog Stereo";
    setup.rateHz = 44100;
    setup.rampMs = 5;
    setup.loop = AbxLoop{12.5, 30.25};
    setup.trialCount = 5;
    return setup;
}

// Keeps the first `answered` trials of a planned five, so `answered` must lie between 0 and 5 or
// the copy runs past the array. Only the first trial is wrong: Outcome(5) scores 4 of 5, and
// Outcome(2) stands for a test stopped early with 1 of 2 right.
AbxOutcome Outcome(int answered) {
    AbxOutcome outcome;
    outcome.trialCount = 5;
    const AbxTrial trials[] = {{AbxSide::A, AbxSide::B, 12.34},
                               {AbxSide::B, AbxSide::B, 3.0},
                               {AbxSide::A, AbxSide::A, 7.25},
                               {AbxSide::B, AbxSide::B, 0.04},
                               {AbxSide::A, AbxSide::A, 61.0}};
    outcome.trials.assign(trials, trials + answered);
    return outcome;
}

// 2024-03-01 12:34:56 UTC.
constexpr std::time_t kWhen = 1709296496;

class AbxLogTest : public ::testing::Test {
protected:
    // The log's date and its file name follow the process's time zone. UTC makes kWhen read
    // 12:34:56+00:00 on every machine, and tzset makes the C library take up the changed variable.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// The seconds are rounded to one decimal: 12.34 gives 12.3, 0.04 gives 0.0, and 7.25, an exact tie
// in binary, goes to the even digit, 7.2. The p-value for 4 of 5 is (5 + 1) / 32 = 0.1875.
TEST_F(AbxLogTest, HoldsEveryFieldInOrderSealedByItsDigest) {
    const std::string text = AbxLogText(TestSetup(), Outcome(5), kWhen);
    const std::vector<std::string> lines = Lines(text);
    const std::vector<std::string> expected = {
        "program: ZEL " + std::string(kVersion),
        "date: 2024-03-01T12:34:56+00:00",
        "device: Built-in Audio Analog Stereo",
        "rate: 44100",
        "a.path: /music/original.wav",
        "a.size: 5292044",
        "a.sha256: " + std::string(64, 'a'),
        "a.gain: -0.69",
        "a.shift: 0",
        "b.path: /music/encode.mp3",
        "b.size: 480000",
        "b.sha256: " + std::string(64, 'b'),
        "b.gain: 0.00",
        "b.shift: -1105",
        "ramp: 5",
        "loop: 12.500 30.250",
        "trial 1: X=A answer=B wrong 12.3 s",
        "trial 2: X=B answer=B right 3.0 s",
        "trial 3: X=A answer=A right 7.2 s",
        "trial 4: X=B answer=B right 0.0 s",
        "trial 5: X=A answer=A right 61.0 s",
        "result: 4/5 correct",
        "p-value: 0.1875",
    };
    // The extra line is the digest, checked separately below. This must be an ASSERT, since the
    // loop indexes `lines` by the expected count.
    ASSERT_EQ(lines.size(), expected.size() + 1) << text;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]);
    // The digest covers all the text before its own line, including the newline that ends the
    // p-value line.
    const size_t digestLine = text.rfind("digest: ");
    EXPECT_EQ(lines.back(), "digest: " + Sha256Hex(text.substr(0, digestLine)));
}

TEST_F(AbxLogTest, StoppedTestHasNoPValueAndNoLoopIsNone) {
    AbxSetup setup = TestSetup();
    setup.loop.reset();
    const std::string text = AbxLogText(setup, Outcome(2), kWhen);
    EXPECT_NE(text.find("\nloop: none\n"), std::string::npos);
    // The searched text spans three lines, so it also proves that nothing, such as a p-value,
    // stands between the last trial, the result and the digest.
    EXPECT_NE(text.find("\ntrial 2: X=B answer=B right 3.0 s\nresult: stopped after 2 of 5\ndigest: "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("p-value"), std::string::npos);
}

// The names hold a raw newline, a backslash followed by "n", an escape character with a carriage
// return, a right-to-left override (U+202E), bytes that are not valid UTF-8, and ordinary accented
// and emoji characters. Escaping must be reversible for each, so a real newline and the two
// characters "\n" may not end up alike.
TEST_F(AbxLogTest, PathsThatCouldBreakALineReadBackAsTheyWere) {
    const std::string names[] = {"/music/two\nlines.wav", "/music/back\\slash\\n.wav",
                                 "/music/\x1b[31mred\r.wav", "/music/\xe2\x80\xae" "3pm.wav",
                                 "/music/bad\xff\xc3.wav", "/music/caf\xc3\xa9 \xf0\x9f\x8e\xb5.wav"};
    for (const std::string& name : names) {
        AbxSetup setup = TestSetup();
        setup.a.path = name;
        const std::vector<std::string> lines = Lines(AbxLogText(setup, Outcome(5), kWhen));
        // 24 is the 23 lines of a finished test plus the digest; a newline left raw in the path
        // would make it 25.
        ASSERT_EQ(lines.size(), 24u) << name;
        ASSERT_EQ(lines[4].rfind("a.path: ", 0), 0u);
        // 8 is the length of "a.path: ".
        EXPECT_EQ(UnescapeLogValue(lines[4].substr(8)), name);
    }
}

// All three logs carry the same second, so the names collide and the later ones must take the
// suffixes -2 and -3.
TEST_F(AbxLogTest, WritesIntoAPrivateFolderAndNeverOverwrites) {
    const test::TempDir dir;
    const std::string folder = dir.file("data/zel/abx");
    const std::vector<std::string> expected = {"abx-20240301-123456.txt",
                                               "abx-20240301-123456-2.txt",
                                               "abx-20240301-123456-3.txt"};
    for (const std::string& name : expected) {
        const LogWriteResult written = WriteAbxLog(folder, TestSetup(), Outcome(5), kWhen);
        EXPECT_EQ(written.error, "");
        EXPECT_EQ(written.path, folder + "/" + name);
        const std::vector<uint8_t> bytes = test::ReadBytes(written.path);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), AbxLogText(TestSetup(), Outcome(5), kWhen));
    }
    // None of these three folders exists before the first write, so the mode of each one is the
    // writer's doing, parents included.
    for (const std::string& created : {dir.file("data"), dir.file("data/zel"), folder}) {
        struct stat status {};
        ASSERT_EQ(stat(created.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << created;
    }
}

// A regular file stands where a parent folder is needed, which fails for root as well, unlike a
// folder with its permissions removed.
TEST_F(AbxLogTest, UnwritableFolderIsNamedWithTheReason) {
    const test::TempDir dir;
    test::WriteBytes(dir.file("file"), {1});
    const LogWriteResult written = WriteAbxLog(dir.file("file/abx"), TestSetup(), Outcome(5), kWhen);
    EXPECT_EQ(written.path, "");
    EXPECT_EQ(written.error, "cannot create the folder " + dir.file("file/abx") + ": Not a directory");
}

// A relative XDG_DATA_HOME counts as unset, so both it and the missing variable fall back to
// .local/share under HOME.
TEST(AbxLogFolder, FollowsXdgDataHomeElseHome) {
    setenv("HOME", "/home/listener", 1);
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(AbxLogFolder(), "/data/zel/abx");
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(AbxLogFolder(), "/home/listener/.local/share/zel/abx");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(AbxLogFolder(), "/home/listener/.local/share/zel/abx");
}

}  // namespace
}  // namespace zel::abx
