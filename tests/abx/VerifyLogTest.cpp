// `zel --verify-log`, run as the real program on logs of real files.
#include "abx/AbxLog.h"
#include "abx/Sha256.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zel::abx {
namespace {

using test::ProgramRun;
using test::ShellQuoted;

// The tests below rely on three exit statuses: 0 when the digest and both files match, 1 when the
// log was read but something in it does not match, and 2 when the argument is not a log that can
// be read.
ProgramRun VerifyLog(const test::TempDir& dir, const std::string& log) {
    return test::RunProgram(dir, ZEL_PROGRAM, {"--verify-log", log});
}

// Records a file as it is at this moment, so it must be called after the file is written. The
// check is an EXPECT because an ASSERT returns without a value, which a function returning a
// record cannot do.
AbxFile Recorded(const std::string& path) {
    const FileDigest digest = DigestFile(path);
    EXPECT_EQ(digest.error, "") << path;
    return {path, digest.sizeBytes, digest.sha256, 0.0, 0};
}

// An MP3 and the WAVE it was encoded from, and the log of a test between them.
class VerifyLogTest : public ::testing::Test {
protected:
    // The order matters: both files must be complete before they are hashed, and the log is
    // written last from those hashes. Each test then disturbs one thing in this consistent set.
    void SetUp() override {
        const auto tone = test::Sine(440.0, 0.5, 44100, 44100, 2);
        test::WriteWave16(m_dir.file("a.wav"), tone, 44100, 2);
        test::WriteMp3(m_dir.file("b.mp3"), tone, 44100, 2, 128);
        AbxSetup setup;
        setup.a = Recorded(m_dir.file("a.wav"));
        setup.b = Recorded(m_dir.file("b.mp3"));
        setup.device = "no sound";
        setup.rateHz = 44100;
        setup.rampMs = 5;
        setup.trialCount = 5;
        AbxOutcome outcome{5, std::vector<AbxTrial>(5, {AbxSide::A, AbxSide::A, 2.0})};
        const LogWriteResult written = WriteAbxLog(m_dir.file("logs"), setup, outcome, 0);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with an empty
        // m_log.
        ASSERT_EQ(written.error, "");
        m_log = written.path;
    }

    std::string logText() const {
        const auto bytes = test::ReadBytes(m_log);
        return std::string(bytes.begin(), bytes.end());
    }
    // Replaces the whole log and leaves the digest line as given; a test that wants an edited log
    // to pass must compute a new digest itself.
    void writeLog(const std::string& text) const {
        test::WriteBytes(m_log, std::vector<uint8_t>(text.begin(), text.end()));
    }

    // GoogleTest builds a new fixture for each test, so files renamed or damaged by one test are
    // intact for the next.
    test::TempDir m_dir;
    std::string m_log;
};

TEST_F(VerifyLogTest, IntactLogOfUnchangedFilesMatches) {
    const ProgramRun run = VerifyLog(m_dir, m_log);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "digest: matches\na: matches: " + m_dir.file("a.wav") +
                           "\nb: matches: " + m_dir.file("b.mp3") + "\n");
    EXPECT_EQ(run.err, "");
}

// Compares the recorded hashes with an independent implementation. The tool prints a hash and a
// name for each file in argument order, so each pass of the loop reads one pair, a.wav first and
// then b.mp3.
TEST_F(VerifyLogTest, HashesAreThoseSha256sumPrints) {
    const ProgramRun run = test::RunShell(m_dir, "cd " + ShellQuoted(m_dir.path()) + " && sha256sum a.wav b.mp3");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = logText();
    std::istringstream sums(run.out);
    for (const char* side : {"a", "b"}) {
        std::string hash, name;
        sums >> hash >> name;
        // The newlines at both ends pin the match to one whole line of the log.
        EXPECT_NE(text.find(std::string("\n") + side + ".sha256: " + hash + "\n"),
                  std::string::npos)
            << name << " " << hash;
    }
}

TEST_F(VerifyLogTest, ChangedByteBreaksTheDigest) {
    std::string text = logText();
    const size_t answer = text.find("answer=A");
    ASSERT_NE(answer, std::string::npos);
    // 7 is the length of "answer=", so this overwrites only the letter. The log keeps its length
    // and a plausible form, and the digest alone can tell.
    text[answer + 7] = 'B';
    writeLog(text);
    const ProgramRun run = VerifyLog(m_dir, m_log);
    EXPECT_EQ(run.status, 1);
    // Only the first line is compared, since the audio files themselves are unchanged.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "digest: does not match: the log was changed after it was written");
}

// The log itself is untouched, so its digest still matches, yet one missing file is enough for
// status 1.
TEST_F(VerifyLogTest, MovedFileIsMissing) {
    ASSERT_EQ(std::rename(m_dir.file("b.mp3").c_str(), m_dir.file("moved.mp3").c_str()), 0);
    const ProgramRun run = VerifyLog(m_dir, m_log);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "digest: matches\na: matches: " + m_dir.file("a.wav") +
                           "\nb: missing: " + m_dir.file("b.mp3") + "\n");
}

TEST_F(VerifyLogTest, ChangedFileDoesNotMatch) {
    auto bytes = test::ReadBytes(m_dir.file("a.wav"));
    // Flipping one bit is certain to change the byte and keeps the file's size, so only the hash
    // can reveal it.
    bytes.back() ^= 1;
    test::WriteBytes(m_dir.file("a.wav"), bytes);
    const ProgramRun run = VerifyLog(m_dir, m_log);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\na: changed: " + m_dir.file("a.wav") + " (sha256 " +
                           DigestFile(m_dir.file("a.wav")).sha256 + ", the log has "),
              std::string::npos)
        << run.out;
}

// A FIFO would block a reader that opened it; it is refused without a read.
TEST_F(VerifyLogTest, FileReplacedByAFifoIsRefusedWithoutWaiting) {
    ASSERT_EQ(std::remove(m_dir.file("b.mp3").c_str()), 0);
    ASSERT_EQ(mkfifo(m_dir.file("b.mp3").c_str(), 0600), 0);
    const ProgramRun run = VerifyLog(m_dir, m_log);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\nb: cannot be read: " + m_dir.file("b.mp3") + ": not a regular file\n"),
              std::string::npos)
        << run.out;
}

// The file gets a real newline in its name, while the log gets a backslash and an "n" in its
// place. The program must undo the escape to find the file.
TEST_F(VerifyLogTest, PathWithANewlineIsFoundThroughItsEscape) {
    const std::string odd = m_dir.file("two\nlines.wav");
    ASSERT_EQ(std::rename(m_dir.file("a.wav").c_str(), odd.c_str()), 0);
    std::string text = logText();
    const std::string from = "a.path: " + m_dir.file("a.wav") + "\n";
    text.replace(text.find(from), from.size(), "a.path: " + m_dir.file("two\\nlines.wav") + "\n");
    // The old digest line is cut off and a new one computed over everything before it; without
    // this the changed path would fail the digest check and the status would be 1.
    text.erase(text.rfind("digest: "));
    writeLog(text + "digest: " + Sha256Hex(text) + "\n");
    const ProgramRun run = VerifyLog(m_dir, m_log);
    EXPECT_EQ(run.status, 0) << run.out;
    // The report prints the path escaped again, so it stays on one line.
    EXPECT_NE(run.out.find("\na: matches: " + m_dir.file("two\\nlines.wav") + "\n"),
              std::string::npos)
        << run.out;
}

// Covers a missing path, a text file that is not a log, and a directory. Each gives its reason on
// standard error and leaves standard output empty, so a refusal cannot be taken for a verdict.
TEST_F(VerifyLogTest, UnreadableOrForeignFileIsRefused) {
    test::WriteBytes(m_dir.file("notes.txt"), {'h', 'i', '\n'});
    const struct {
        std::string path, err;
    } cases[] = {
        {m_dir.file("nowhere.txt"), "zel: " + m_dir.file("nowhere.txt") + ": No such file or directory\n"},
        {m_dir.file("notes.txt"), "zel: " + m_dir.file("notes.txt") + ": not a ZEL ABX log\n"},
        {m_dir.path(), "zel: " + m_dir.path() + ": not a regular file\n"},
    };
    for (const auto& refused : cases) {
        const ProgramRun run = VerifyLog(m_dir, refused.path);
        EXPECT_EQ(run.status, 2) << refused.path;
        EXPECT_EQ(run.err, refused.err);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace zel::abx
