// `zel --info`, run as the real program without a display or a sound device.
#include "tests/analysis/ProbeHelpers.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zel::test {
namespace {

// Runs zel with the arguments, with no display and no audio driver in its
// environment, its standard output going to `outPath` (a file in dir, read
// back, when empty).
ProgramRun RunZel(const TempDir& dir, const std::vector<std::string>& args, const std::string& prefix = "",
                  const std::string& outPath = "") {
    return RunProgram(dir, ZEL_PROGRAM, args, prefix, outPath);
}

// Expected lines come from probing the same file inside the test process, so these tests check
// that the command agrees with the analysis, not what the line says.
std::string Line(const std::string& path) {
    return ProbePath(path).m_strInfo;
}

TEST(InfoCommand, PrintsTheLineOfEveryFileInOrder) {
    const TempDir dir;
    ASSERT_EQ(mkdir(dir.file("music").c_str(), 0700), 0);
    const std::string mp3 = dir.file("music/some.mp3"), ogg = dir.file("music/other.ogg"), wav = dir.file("x.wav");
    WriteMp3(mp3, Sine(440, 0.5, 44100, 44100, 2), 44100, 2, 128);
    WriteOgg(ogg, Sine(440, 0.5, 8000, 8000, 1), 8000, 1, 0.4f, "Xiph.Org libVorbis I 20011217");
    WriteWave16(wav, Sine(440, 0.5, 8000, 16000, 1), 8000, 1);

    const ProgramRun run = RunZel(dir, {"--info", mp3, ogg, wav});
    EXPECT_EQ(run.status, 0);
    // Two of the files lie in a subfolder, yet just the last part of each path is printed, in
    // argument order.
    EXPECT_EQ(run.out, "some.mp3: " + Line(mp3) + "\nother.ogg: " + Line(ogg) + "\nx.wav: " + Line(wav) + "\n");
    EXPECT_EQ(run.err, "");
    // One line is pinned in full: 8000 samples of 16 bits a second are 128 kbit/s, and 16000
    // samples last 2 s and take about 32,000 bytes, cut to 0.03Mb.
    EXPECT_EQ(Line(wav), "Microsoft PCM | Mono | 128kbps | 8000Hz | 0.03Mb | 0:02");
}

TEST(InfoCommand, ReportsRefusedFilesOnStandardError) {
    const TempDir dir;
    const std::string wav = dir.file("x.wav");
    WriteWave16(wav, Sine(440, 0.5, 8000, 8000, 1), 8000, 1);
    const std::string text = MakeFile(dir, "notes.txt", {'h', 'i', '\n'});

    // The one good file comes second, so its line shows that a refusal does not stop the run. A
    // text file, a missing file, a folder and a device cover the refusals, and one of them is
    // enough for status 1.
    const ProgramRun run = RunZel(dir, {"--info", text, wav, dir.file("gone.mp3"), dir.path() + "/", "/dev/null"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "x.wav: " + Line(wav) + "\n");
    // The folder is passed with a trailing slash, but the message must still name its last
    // component.
    const std::string folder = dir.path().substr(dir.path().rfind('/') + 1);
    EXPECT_EQ(run.err, "notes.txt: not a supported audio file\ngone.mp3: No such file\n" + folder +
                           ": not a supported audio file\nnull: not a supported audio file\n");
}

TEST(InfoCommand, SaysWhenAFileCannotBeRead) {
    const TempDir dir;
    const std::string wav = dir.file("locked.wav");
    WriteWave16(wav, Sine(440, 0.5, 8000, 8000, 1), 8000, 1);
    // The mode is cleared after writing, so the file exists and the failure is one of permission,
    // not "No such file".
    ASSERT_EQ(chmod(wav.c_str(), 0), 0);
    // The superuser reads any file; as nobody it cannot even enter the folder.
    std::string prefix;
    if (geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "running as root without setpriv";
        prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
        // A build in a private folder (mktemp -d makes it 0700) is out of nobody's reach.
        if (std::system((prefix + "test -x " + ShellQuoted(ZEL_PROGRAM)).c_str()) != 0)
            GTEST_SKIP() << "nobody cannot run " << ZEL_PROGRAM;
    }
    // For an ordinary user the prefix is still empty and zel runs directly.
    const ProgramRun run = RunZel(dir, {"--info", wav}, prefix);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "locked.wav: Permission denied\n");
}

TEST(InfoCommand, FailsWhenItsOutputCannotBeWritten) {
    const TempDir dir;
    const std::string wav = dir.file("x.wav");
    WriteWave16(wav, Sine(440, 0.5, 8000, 8000, 1), 8000, 1);
    // Writing to /dev/full fails with "no space left". With buffered output that may show only at
    // the flush, so a program that ignores the flush's result would report success here.
    const ProgramRun run = RunZel(dir, {"--info", wav}, "", "/dev/full");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err, "");
}

TEST(InfoCommand, PrintsEachNameEscapedOnOneLine) {
    const TempDir dir;
    // A raw newline would split one record over two lines, and the escape and override characters
    // would act on the terminal. The .exe row is also accepted, since its content is a WAVE file.
    const std::pair<std::string, std::string> names[] = {
        {"two\nlines.wav", "two\\nlines.wav"},
        {"\x1b[2Jclear.wav", "\\x1b[2Jclear.wav"},
        {"abc\xE2\x80\xAEvaw.exe", "abc\\u202evaw.exe"},
        {"caf\xE9.wav", "caf\\xe9.wav"},
    };
    std::vector<std::string> args = {"--info"};
    std::string expected;
    for (const auto& [name, shown] : names) {
        args.push_back(dir.file(name));
        WriteWave16(args.back(), Sine(440, 0.5, 8000, 8000, 1), 8000, 1);
        expected += shown + ": " + Line(args.back()) + "\n";
    }
    // A missing file's name must be escaped too, this time on standard error.
    args.push_back(dir.file("gone\n.mp3"));
    const ProgramRun run = RunZel(dir, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "gone\\n.mp3: No such file\n");
}

TEST(InfoCommand, NeedsAtLeastOneFile) {
    const TempDir dir;
    const ProgramRun run = RunZel(dir, {"--info"});
    // Status 2 sets wrong usage apart from status 1, a file that could not be read or is not
    // supported.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
}

}  // namespace
}  // namespace zel::test
