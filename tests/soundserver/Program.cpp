// The real program on a virtual display.
#include "tests/soundserver/Program.h"

#include "app/DialogUnits.h"
#include "res/Resource.h"
#include "tests/e2e/WaitUntil.h"
#include "tests/e2e/WindowImage.h"
#include "tests/support/Fixtures.h"

#include <stdexcept>
#include <thread>

namespace zel::soundserver {
namespace {

// Runs the program under test as a child process on a given display and drives it from outside,
// through key presses, screen grabs and its standard error. The constructor builds the child's
// environment and starts it; WaitForWindow() then stores the window that the key presses and the
// output line check act on, so it has to come first. Standard error goes to a file, which is read
// afresh on each query.
e2e::Environment WithDisplay(const e2e::Environment& env, const std::string& display) {
    e2e::Environment out{"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"};
    for (const std::string& item : env) {
        // Inherited values of both variables are dropped, leaving the two set above as the only
        // ones.
        if (item.rfind("DISPLAY=", 0) != 0 && item.rfind("QT_QPA_PLATFORM=", 0) != 0) out.push_back(item);
    }
    return out;
}

// Text, as opposed to a blank line: pixels that differ from the line's
// background, which its first pixel shows.
bool HoldsText(const QImage& area) {
    constexpr int kTextPixels = 20;
    int differing = 0;
    for (int y = 0; y < area.height(); ++y) {
        // Each comparison adds 0 or 1, so 19 differing pixels still count as a blank line and 20
        // as text.
        for (int x = 0; x < area.width(); ++x) differing += area.pixel(x, y) != area.pixel(0, 0);
    }
    return differing >= kTextPixels;
}

std::vector<std::string> CommandLine(const std::vector<std::string>& files) {
    std::vector<std::string> argv{ZEL_BINARY};
    argv.insert(argv.end(), files.begin(), files.end());
    return argv;
}

}  // namespace

// The members are initialised in the order the class declares them: the process comes last because
// it needs the finished environment and the open file, which becomes its descriptor 2.
Program::Program(const e2e::Environment& env, const std::string& display, const std::vector<std::string>& files,
                 std::string stderrPath)
    : m_stderr(std::move(stderrPath)),
      m_env(WithDisplay(env, display)),
      m_desktop(m_env),
      m_process(CommandLine(files), m_env, {{m_stderr.fd(), 2}}) {}

void Program::WaitForWindow(std::chrono::milliseconds timeout) {
    m_window = m_desktop.WaitForWindow("^" + res::MainTitle() + "$", timeout);
}

e2e::KeyPress Program::Press(const std::string& key, const std::string& capture) {
    m_desktop.Focus(m_window);
    return e2e::Press(m_desktop, capture, key);
}

void Program::Press(const std::string& key) {
    m_desktop.Focus(m_window);
    m_desktop.Key(key);
}

void Program::PressInContextMenu(const std::vector<std::string>& keys) {
    m_desktop.Focus(m_window);
    m_desktop.Key("Menu");
    // Each key waits for the menu the one before opened to take the keyboard.
    for (const std::string& key : keys) {
        // The pause comes before the first key too, as "Menu" has just been sent; six keys take at
        // least 1.8 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_desktop.Key(key);
    }
}

bool Program::WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) {
    // The whole file is searched at each poll, so text written before this call counts as well.
    return e2e::WaitUntil([&] { return Stderr().find(text) != std::string::npos; }, timeout);
}

bool Program::WaitForOutputLine(bool shown, std::chrono::milliseconds timeout) {
    const QRect line = DialogRectToPixels(res::kOutputLineDu);
    // A new grab is taken at each poll; waiting for no text succeeds at once if the line is
    // already blank.
    return e2e::WaitUntil([&] { return HoldsText(e2e::GrabWindow(m_window).copy(line)) == shown; }, timeout);
}

std::string Program::Stderr() const {
    const std::vector<uint8_t> bytes = test::ReadBytes(m_stderr.path());
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace zel::soundserver
