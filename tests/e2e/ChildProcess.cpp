// Child processes for the end-to-end test: fork and exec with the child tied
// to the test's life (PR_SET_PDEATHSIG), so nothing outlives a crashed test.
#include "tests/e2e/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

// Starts programs, passes them chosen descriptors and collects their exit codes. A constructor
// forks and learns through a close-on-exec pipe whether exec worked; from then on the wait
// function is the one place that reaps the child, and the stored exit code tells the other methods
// that it has ended. Running a command and starting a display server both build on this with a
// second pipe for the child's output. In each case the parent must close its own write end, or end
// of file would not arrive.
extern char** environ;

namespace zel::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers borrow from the given strings, which must outlive the result unchanged; the closing
// null is how exec finds the end of the list.
std::vector<char*> CStrings(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

int DecodeStatus(int status) {
    // A child ended by SIGKILL, signal 9, thus reports 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A pipe whose ends close themselves; both ends are close-on-exec.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        CloseWrite();
        if (read >= 0) close(read);
    }
    void CloseWrite() {
        if (write >= 0) close(write);
        // Resetting to -1 makes a second call harmless, so the destructor does not close a number
        // that may since belong to another file.
        write = -1;
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

// Reads from fd until end of file (or, with stopAtNewline, a line end) or
// the deadline; false when the deadline came first.
bool ReadUntil(int fd, Clock::time_point deadline, std::string& out, bool stopAtNewline) {
    char buffer[4096];
    for (;;) {
        // Recomputed on each round, so interrupted polls and slow trickles of output do not push
        // the deadline back.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file and read errors other than an interruption both count as the end, so true
        // does not promise that a newline came.
        if (n <= 0) return true;
        out.append(buffer, static_cast<size_t>(n));
        if (stopAtNewline && out.find('\n') != std::string::npos) return true;
    }
}

}  // namespace

Environment EnvironmentWith(const Environment& overrides) {
    Environment env = overrides;
    for (char** entry = environ; *entry; ++entry) {
        const std::string item = *entry;
        // The name keeps its equals sign, so an override of HOME= does not also drop a variable
        // whose name merely begins with HOME.
        const std::string name = item.substr(0, item.find('=') + 1);
        bool overridden = false;
        for (const std::string& o : overrides) overridden |= o.compare(0, name.size(), name) == 0;
        if (!overridden) env.push_back(item);
    }
    return env;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& env,
                           const std::vector<Redirect>& redirects) {
    if (argv.empty()) throw std::invalid_argument("ChildProcess: no command");
    std::vector<char*> cArgv = CStrings(argv);
    std::vector<char*> cEnv = CStrings(env);
    // The child may only make async-signal-safe calls, so everything it
    // needs is prepared here; a failed exec reports errno through this pipe.
    Pipe execError;
    // Taken before the fork so that the child can tell whether its parent has already gone.
    const pid_t parent = getpid();

    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals this and the child ends itself.
        if (getppid() != parent) _exit(127);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, 0);
        for (const Redirect& r : redirects) {
            if (r.fd == r.childFd) {
                // Duplicating a descriptor onto itself does nothing and would leave close-on-exec
                // set, so the flag is cleared by hand. The copy made by dup2 in the other branch
                // does not inherit it.
                fcntl(r.fd, F_SETFD, 0);
            } else {
                dup2(r.fd, r.childFd);
            }
        }
        if (std::strchr(cArgv[0], '/')) {
            execve(cArgv[0], cArgv.data(), cEnv.data());
        } else {
            execvpe(cArgv[0], cArgv.data(), cEnv.data());
        }
        const int error = errno;
        (void)!::write(execError.write, &error, sizeof error);
        // Leaves without running the exit handlers or flushing the stdio buffers copied from the
        // parent.
        _exit(127);
    }
    execError.CloseWrite();
    int error = 0;
    // A successful exec closes the child's write end and this reads 0 bytes; a full int means that
    // exec failed and carries its errno.
    if (::read(execError.read, &error, sizeof error) == sizeof error) {
        // The destructor does not run when a constructor throws, so the failed child is reaped
        // here.
        WaitFor(std::chrono::seconds(5));
        throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess() { Terminate(); }

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Once the code is stored, waitpid is not called again, as the process id may be reused after
    // reaping.
    while (!m_exitCode) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exitCode = DecodeStatus(status);
        } else if (done < 0 && errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        } else if (Clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return m_exitCode;
}

bool ChildProcess::Running() { return !WaitFor(std::chrono::milliseconds(0)); }

void ChildProcess::Signal(int signal) {
    // Running reaps a child that has ended; one not yet reaped still holds its process id, so the
    // signal cannot reach a stranger.
    if (m_pid > 0 && Running()) kill(m_pid, signal);
}

void ChildProcess::Terminate() {
    if (m_pid <= 0 || !Running()) return;
    kill(m_pid, SIGTERM);
    if (WaitFor(std::chrono::seconds(3))) return;
    kill(m_pid, SIGKILL);
    // Waits again after SIGKILL so that the child is reaped and does not stay a zombie.
    WaitFor(std::chrono::seconds(3));
}

OutputFile::OutputFile(std::string path) : m_path(std::move(path)) {
    // Close-on-exec keeps the file out of unrelated children; a Redirect hands it on explicitly.
    m_fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) throw std::runtime_error("cannot create " + m_path + ": " + std::strerror(errno));
}

OutputFile::~OutputFile() { close(m_fd); }

CommandResult RunCommand(const std::vector<std::string>& argv, const Environment& env,
                         std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Pipe output;
    ChildProcess child(argv, env, {{output.write, 1}});
    output.CloseWrite();
    CommandResult result;
    // Reading comes before waiting, because a child that fills the pipe would block and not end.
    const bool ended = ReadUntil(output.read, deadline, result.output, false);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A child may close its output and run on, so it gets whatever remains of the same deadline.
    const std::optional<int> code = ended ? child.WaitFor(std::max(left, std::chrono::milliseconds(0)))
                                          : std::nullopt;
    // After a timeout the child is still running here; its destructor ends it on return.
    result.exitCode = code ? *code : -1;
    return result;
}

VirtualDisplay::VirtualDisplay(int width, int height) {
    // -displayfd makes the server choose a free display and write its
    // number once it accepts clients, which avoids both races and polling.
    Pipe ready;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    m_server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                              "-nolisten", "tcp", "-noreset"},
                     EnvironmentWith({}), std::vector<ChildProcess::Redirect>{{ready.write, 3}});
    ready.CloseWrite();
    std::string number;
    ReadUntil(ready.read, Clock::now() + std::chrono::seconds(15), number, true);
    // Covers both a timeout and a server that quit early, since either leaves the number without
    // its newline.
    if (number.find('\n') == std::string::npos) {
        throw std::runtime_error("Xvfb did not report a display within 15 s");
    }
    m_name = ":" + number.substr(0, number.find('\n'));
}

}  // namespace zel::e2e
