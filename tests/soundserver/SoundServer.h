// A private PulseAudio server that one test owns (tools/sound-server run):
// a null sink, zelsink, and any more the test adds, on a runtime directory
// of its own. The test can kill,
// freeze, continue and restart it, and suspend its sink, as a desktop does.
#pragma once

#include "tests/e2e/ChildProcess.h"

#include <optional>
#include <string>

namespace zel::soundserver {

using e2e::Environment;

class SoundServer {
public:
    // Nothing runs until Start().
    explicit SoundServer(std::string dir);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Starts the server and returns once it answers; throws when it does not.
    void Start();
    // SIGKILL, as a crash would end it.
    void Kill();
    void Freeze();    // SIGSTOP
    void Continue();  // SIGCONT
    void SuspendSink(bool suspended);
    // Another null sink, listed to clients under the description.
    void AddSink(const std::string& name, const std::string& description);

    // The running server's process id, for reading what it spends.
    pid_t Pid() const;

    // This process's environment with what a client needs to reach the
    // server (and to find none while it is not running).
    const Environment& ClientEnvironment() const { return m_clientEnv; }

private:
    void Pactl(const std::vector<std::string>& args);

    const std::string m_dir;
    Environment m_clientEnv;
    std::optional<e2e::ChildProcess> m_process;
    bool m_frozen = false;
};

}  // namespace zel::soundserver
