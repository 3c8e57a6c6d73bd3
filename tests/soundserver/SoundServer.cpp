// A private PulseAudio server that one test owns.
#include "tests/soundserver/SoundServer.h"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zel::soundserver {

using namespace std::chrono_literals;

// Drives a sound server through one command-line tool, whose "env", "run" and "ready" calls give
// the client environment, run the server and tell when it answers. The constructor only gathers
// the environment, one variable per output line, and the later commands all use it. Start() comes
// before the signals and the pactl calls; m_frozen records a stop that still has to be undone.
SoundServer::SoundServer(std::string dir) : m_dir(std::move(dir)) {
    const e2e::CommandResult env = e2e::RunCommand({ZEL_SOUND_SERVER, "env", m_dir}, e2e::EnvironmentWith({}), 10s);
    if (env.exitCode != 0) throw std::runtime_error("tools/sound-server env failed");
    Environment overrides;
    std::istringstream lines(env.output);
    for (std::string line; std::getline(lines, line);) overrides.push_back(line);
    m_clientEnv = e2e::EnvironmentWith(overrides);
}

// A stopped process acts on no signal but SIGKILL until it is continued, so this runs before
// m_process is destroyed.
SoundServer::~SoundServer() {
    if (m_frozen) Continue();
}

void SoundServer::Start() {
    // The previous process object goes first, as both use the same directory.
    m_process.reset();
    m_frozen = false;
    m_process.emplace(std::vector<std::string>{ZEL_SOUND_SERVER, "run", m_dir}, m_clientEnv);
    if (e2e::RunCommand({ZEL_SOUND_SERVER, "ready", m_dir}, m_clientEnv, 20s).exitCode != 0) {
        throw std::runtime_error("the sound server in " + m_dir + " did not start");
    }
}

void SoundServer::Kill() {
    // Without a process there is nothing to do, so a second Kill() is harmless.
    if (!m_process) return;
    m_process->Signal(SIGKILL);
    m_process->WaitFor(10s);
    m_process.reset();
    m_frozen = false;
}

void SoundServer::Freeze() {
    m_process->Signal(SIGSTOP);
    m_frozen = true;
}

void SoundServer::Continue() {
    m_process->Signal(SIGCONT);
    m_frozen = false;
}

pid_t SoundServer::Pid() const {
    std::ifstream pidFile(m_dir + "/runtime/pulse/pid");
    pid_t pid = -1;
    // A missing file and one that doesn't begin with a number both end here.
    if (!(pidFile >> pid)) throw std::runtime_error("the sound server in " + m_dir + " left no pid file");
    return pid;
}

void SoundServer::SuspendSink(bool suspended) { Pactl({"suspend-sink", "zelsink", suspended ? "1" : "0"}); }

void SoundServer::AddSink(const std::string& name, const std::string& description) {
    Pactl({"load-module", "module-null-sink", "sink_name=" + name, "sink_properties=device.description=" + description});
}

void SoundServer::Pactl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (e2e::RunCommand(argv, m_clientEnv, 10s).exitCode != 0) {
        throw std::runtime_error("pactl " + args[0] + " failed");
    }
}

}  // namespace zel::soundserver
