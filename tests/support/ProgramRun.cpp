/*
 * Builds shell command lines, runs them and collects what they print. RunProgram quotes a program
 * and its arguments and hands the line to RunShell, which sends both outputs to files and reads
 * them back once the command has ended; CommandOutput reads a pipe instead.
 */
#include "tests/support/ProgramRun.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zel::test {

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
    // reopens: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string FileContents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string CommandOutput(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
        ::pclose(pipe);
    }
    return out;
}

ProgramRun RunShell(const TempDir& dir, const std::string& command, const std::string& outPath) {
    // Runs sharing a dir overwrite these files, so the texts are read before returning.
    const std::string out = outPath.empty() ? dir.file("stdout") : outPath, err = dir.file("stderr");
    const int result = std::system((command + " >" + ShellQuoted(out) + " 2>" + ShellQuoted(err)).c_str());
    return {WIFEXITED(result) ? WEXITSTATUS(result) : -1, outPath.empty() ? FileContents(out) : "",
            FileContents(err)};
}

ProgramRun RunProgram(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                      const std::string& prefix, const std::string& outPath) {
    // prefix goes in unquoted, so it can hold several words, and must end with its own space.
    std::string command =
        prefix + "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u SDL_AUDIODRIVER " + ShellQuoted(program);
    for (const std::string& arg : args) command += " " + ShellQuoted(arg);
    return RunShell(dir, command, outPath);
}

}  // namespace zel::test
