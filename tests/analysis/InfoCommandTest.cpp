// `zel --info`, run as the real program without a display or a sound device.
#include "tests/analysis/ProbeHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zel::test {
namespace {

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ZelRun {
    int status;
    std::string out, err;
};

// Runs zel with the arguments, with no display and no audio driver in its environment.
ZelRun RunZel(const TempDir& dir, const std::vector<std::string>& args) {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u SDL_AUDIODRIVER " +
                          Quoted(ZEL_PROGRAM);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    const std::string out = dir.file("stdout"), err = dir.file("stderr");
    command += " >" + Quoted(out) + " 2>" + Quoted(err);
    const int result = std::system(command.c_str());
    return {WIFEXITED(result) ? WEXITSTATUS(result) : -1, Contents(out), Contents(err)};
}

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

    const ZelRun run = RunZel(dir, {"--info", mp3, ogg, wav});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "some.mp3: " + Line(mp3) + "\nother.ogg: " + Line(ogg) + "\nx.wav: " + Line(wav) + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Line(wav), "Microsoft PCM | Mono | 128kbps | 8000Hz | 0.03Mb | 0:02");
}

TEST(InfoCommand, ReportsRefusedFilesOnStandardError) {
    const TempDir dir;
    const std::string wav = dir.file("x.wav");
    WriteWave16(wav, Sine(440, 0.5, 8000, 8000, 1), 8000, 1);
    const std::string text = MakeFile(dir, "notes.txt", {'h', 'i', '\n'});

    const ZelRun run = RunZel(dir, {"--info", text, wav, dir.file("gone.mp3"), dir.path() + "/"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "x.wav: " + Line(wav) + "\n");
    const std::string folder = dir.path().substr(dir.path().rfind('/') + 1);
    EXPECT_EQ(run.err, "notes.txt: not a supported audio file\ngone.mp3: not a supported audio file\n" + folder +
                           ": not a supported audio file\n");
}

TEST(InfoCommand, NeedsAtLeastOneFile) {
    const TempDir dir;
    const ZelRun run = RunZel(dir, {"--info"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
}

}  // namespace
}  // namespace zel::test
