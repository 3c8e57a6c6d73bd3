// Commands run by the tests as a user would run them, with what they printed
// and how they ended.
#pragma once

#include "tests/support/Fixtures.h"

#include <string>
#include <vector>

namespace zel::test {

struct ProgramRun {
    int status;  // the exit status, -1 when the command did not exit
    std::string out, err;
};

// The text in single quotes for the shell, quotes inside it kept.
std::string ShellQuoted(const std::string& text);
std::string FileContents(const std::string& path);

// The standard output of a shell command, its errors going to this
// process's; empty when the shell cannot be started.
std::string CommandOutput(const std::string& command);

// Runs the shell command with its standard output and errors in files of
// dir, or its output going to outPath (then not read back) when that is set.
ProgramRun RunShell(const TempDir& dir, const std::string& command, const std::string& outPath = "");

// Runs the program with the arguments, with no display and no audio driver
// in its environment; prefix goes before the command (a wrapper such as
// setpriv).
ProgramRun RunProgram(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                      const std::string& prefix = "", const std::string& outPath = "");

}  // namespace zel::test
