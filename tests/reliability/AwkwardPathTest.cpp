// Paths with non-ASCII characters, spaces and a leading dash: every part
// that opens a file by path opens them, and `zel --info` takes a file name
// that begins with a dash as a file.
#include "analysis/AudioFileInfo.h"
#include "tests/playback/engine/NoSoundOutput.h"
#include "tests/reliability/PlaybackSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace zel::test {
namespace {

// Each case writes a quarter-second tone under an awkward name in an awkward folder, then opens it
// in two ways. In this process the full path is probed and played; in a child process the program
// runs inside the folder and gets the bare name, so that the dash really is the argument's first
// character. The probe's text in this process is what the child's output is compared with.
constexpr uint32_t kRateHz = 44100;
constexpr uint32_t kFrames = kRateHz / 4;
const char* const kFolder = "Ünïcødé ♫ földer";

// status stays -1 when the pipe or fork fails or the child is ended by a signal, so it can't be
// mistaken for an exit code.
struct ChildResult {
    int status = -1;
    std::string out;
};

// Runs the program in folder with the given arguments; returns its exit
// status and standard output.
ChildResult RunZel(const std::string& folder, std::vector<std::string> args) {
    ChildResult result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // 127 marks a child that couldn't enter the folder or start the program.
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("zel"));
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(ZEL_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    // Reads to the end before waiting, since a child blocked on a full pipe would never exit. The
    // end is reached only because the parent has closed its own write end.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

// `test` names the case for the test framework, which allows no spaces or dashes there; `name` is
// the file's name on disk.
struct AwkwardPathCase {
    const char* test;
    const char* name;
    Format format;
    int32_t type;
};

class AwkwardPath : public NoSoundOutput, public ::testing::WithParamInterface<AwkwardPathCase> {
protected:
    void SetUp() override {
        NoSoundOutput::SetUp();
        folder = dir.file(kFolder);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        path = folder + "/" + GetParam().name;
        WriteAudioFile(GetParam().format, path, Sine(440.0, 0.5, kRateHz, kFrames, 2), kRateHz, 2);
    }

    std::string folder;
    std::string path;
    COggPcmSource source;
};

TEST_P(AwkwardPath, IsProbedAndPlayed) {
    CAudioFileInfo info;
    info.m_strPath = path;
    info.Probe();
    EXPECT_EQ(info.GetType(), GetParam().type);

    const HSTREAM stream = OpenStream(GetParam().format, path, source);
    ASSERT_NE(stream, 0u);
    BASS_StreamPlay(stream, 1, 0);
    // The allowance is 882 frames, 20 ms: for 11025 frames written, 10143 to 11907 pass.
    EXPECT_NEAR(PlayOut(stream, 4 * kFrames).frames, kFrames, 2 * 441);
}

TEST_P(AwkwardPath, InfoCommandTakesALeadingDashNameAsAFile) {
    CAudioFileInfo info;
    info.m_strPath = path;
    info.Probe();

    const ChildResult child = RunZel(folder, {"--info", GetParam().name});
    EXPECT_EQ(child.status, 0);
    // The whole output must match, so an extra line or an altered byte of the name fails.
    EXPECT_EQ(child.out, std::string(GetParam().name) + ": " + info.m_strInfo + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Names, AwkwardPath,
    ::testing::Values(AwkwardPathCase{"Wave", "-x ünï cødé ♫.wav", Format::Wave, kTypeWave},
                      AwkwardPathCase{"Mp3", "--ölçü 1 (copy).mp3", Format::Mp3, kTypeMpeg},
                      AwkwardPathCase{"Ogg", "-ñ  two  spaces .ogg", Format::Ogg, kTypeOgg}),
    [](const auto& testInfo) { return std::string(testInfo.param.test); });

}  // namespace
}  // namespace zel::test
