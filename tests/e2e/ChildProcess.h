// Child processes for the end-to-end test: the X server, the program under
// test and the command-line tools that drive it. Every child dies with the
// test process, and a ChildProcess that goes out of scope ends its child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zel::e2e {

// Name=value pairs for a child's environment.
using Environment = std::vector<std::string>;

// This process's environment with the given names set to new values.
Environment EnvironmentWith(const Environment& overrides);

class ChildProcess {
public:
    // A descriptor of this process that the child receives under another number.
    struct Redirect {
        int fd;
        int childFd;
    };

    // Starts argv[0] (looked up in PATH when it has no slash). The child's
    // standard input is /dev/null.
    ChildProcess(const std::vector<std::string>& argv, const Environment& env,
                 const std::vector<Redirect>& redirects = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit code once the child has ended within the timeout; a child
    // ended by a signal reports 128 + the signal number.
    std::optional<int> WaitFor(std::chrono::milliseconds timeout);
    bool Running();
    // Sends the signal to a child that has not ended yet.
    void Signal(int signal);
    // SIGTERM, then SIGKILL when it has not ended after a grace period.
    void Terminate();
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::optional<int> m_exitCode;
};

// A file that a child's output goes to (a Redirect of fd()), created
// empty and open for as long as this lives.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return m_path; }
    int fd() const { return m_fd; }

private:
    std::string m_path;
    int m_fd = -1;
};

struct CommandResult {
    int exitCode = -1;  // -1: timed out and killed
    std::string output; // standard output
};

// Runs a command to its end (or kills it after the timeout), capturing its
// standard output.
CommandResult RunCommand(const std::vector<std::string>& argv, const Environment& env,
                         std::chrono::milliseconds timeout);

// An Xvfb server on a display number that it picks itself among the free ones.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height);
    const std::string& name() const { return m_name; }  // ":N"

private:
    std::string m_name;
    std::optional<ChildProcess> m_server;
};

}  // namespace zel::e2e
