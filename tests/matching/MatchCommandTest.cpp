// `zel --match`, run as the real program without a display or a sound device.
#include "tests/matching/MatchTestSupport.h"
#include "tests/support/ProgramRun.h"


#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace zel::test {
namespace {

// Runs the built program with files made for each test and reads its exit status, output and
// errors. Match puts the option before the file names, and SplitLines turns the output into lines,
// so that line i describes slot i + 1 and the audit follows. The tests pin three statuses: 0 when
// the files are matched, 1 when one cannot be aligned, 2 when the command is refused.
constexpr uint32_t kRate = 44100;

ProgramRun Match(const TempDir& dir, std::vector<std::string> files, const std::string& option = "--match") {
    files.insert(files.begin(), option);
    return RunProgram(dir, ZEL_PROGRAM, files);
}

// The newline that ends the text adds no empty line, and empty text gives no lines, so callers
// check the count before they index.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(MatchCommand, PrintsEveryFileThenTheAudit) {
    const TempDir dir;
    const auto music = MusicLike(30 * kRate, kRate, 2, 1);
    WriteWave16(dir.file("a.wav"), music, kRate, 2);
    WriteMp3(dir.file("b.mp3"), music, kRate, 2, 128, false);
    auto inverted = Delayed(music, 2, 300);
    // -32768 is raised to -32767 before the sign change, then halved: 32767 / 2 is 16383. The
    // halving puts this file 6 dB below the first.
    for (auto& s : inverted) s = static_cast<int16_t>(-std::max<int>(s, -32767) / 2);
    WriteWave16(dir.file("c.wav"), inverted, kRate, 2);

    const ProgramRun run = Match(dir, {dir.file("a.wav"), dir.file("b.mp3"), dir.file("c.wav")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), 3u) << run.out;
    const std::string number = "-?[0-9]+\\.[0-9]{2}";
    // The name may hold no slash, so a printed path would fail. Groups 1 to 3 are name, offset and
    // polarity; an infinite level would not match number.
    const std::regex file("([a-z0-9.]+): loudness " + number + " LUFS, peak " + number + " dBFS, true peak " +
                          number + " dBTP, gain " + number + " dB, offset ([+-][0-9]+) frames, polarity (normal|inverted), "
                          "correlation ([01]\\.[0-9]{3})");
    const struct {
        const char* name;
        const char* offset;
        const char* polarity;
    } expected[] = {{"a.wav", "+0", "normal"}, {"b.mp3", "+1105", "normal"}, {"c.wav", "+300", "inverted"}};
    for (size_t i = 0; i < 3; ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, file)) << lines[i];
        EXPECT_EQ(match[1], expected[i].name);
        EXPECT_EQ(match[2], expected[i].offset) << lines[i];
        EXPECT_EQ(match[3], expected[i].polarity) << lines[i];
    }
    EXPECT_NE(lines[0].find("correlation 1.000"), std::string::npos) << lines[0];
    // Slot 3, the quietest, is left at its own level.
    EXPECT_NE(lines[2].find("gain 0.00 dB"), std::string::npos) << lines[2];
    // Without this the audit loop below could pass with no line to look at.
    ASSERT_GT(lines.size(), 3u);
    // rfind from position 0 can match only at the start of the line.
    for (size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("audit: ", 0), 0u) << lines[i];
    EXPECT_NE(run.out.find("audit: slot 2 starts 1105 frames late: shifted\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("audit: slot 3 is inverted: polarity restored\n"), std::string::npos) << run.out;
}

TEST(MatchCommand, AnUnrelatedFileHasNoOffset) {
    const TempDir dir;
    WriteWave16(dir.file("a.wav"), MusicLike(30 * kRate, kRate, 2, 1), kRate, 2);
    WriteWave16(dir.file("b.wav"), MusicLike(30 * kRate, kRate, 2, 2), kRate, 2);
    const ProgramRun run = Match(dir, {dir.file("a.wav"), dir.file("b.wav")});
    EXPECT_EQ(run.status, 1);
    const auto lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(", offset none, polarity normal, correlation 0\\.[0-9]{3}$")))
        << lines[1];
    EXPECT_NE(run.out.find("audit: slot 2 could not be aligned with slot 1"), std::string::npos) << run.out;
}

TEST(MatchCommand, RefusesWhatItCannotRead) {
    const TempDir dir;
    WriteWave16(dir.file("a.wav"), MusicLike(5 * kRate, kRate, 2, 1), kRate, 2);
    WriteBytes(dir.file("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
    const ProgramRun refused = Match(dir, {dir.file("a.wav"), dir.file("notes.txt"), dir.file("missing.ogg")});
    EXPECT_EQ(refused.status, 2);
    // One unreadable file refuses the whole run: a.wav can be read, yet nothing is printed for it.
    EXPECT_EQ(refused.out, "");
    // Told in the words of `--info`.
    const ProgramRun info = Match(dir, {dir.file("notes.txt"), dir.file("missing.ogg")}, "--info");
    EXPECT_NE(info.err, "");
    EXPECT_EQ(refused.err, info.err);

    const ProgramRun alone = Match(dir, std::vector<std::string>{dir.file("a.wav")});
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err, "usage: zel --match FILE FILE [FILE]\n");
}

}  // namespace
}  // namespace zel::test
