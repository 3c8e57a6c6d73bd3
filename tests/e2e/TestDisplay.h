// A virtual X display that the program under test opens its window on and
// that this process reads the screen of through Qt.
#pragma once

#include "tests/e2e/ChildProcess.h"

#include <QGuiApplication>

namespace zel::e2e {

class TestDisplay {
public:
    TestDisplay(int width, int height) : m_display(width, height), m_app(PointAtDisplay(m_display), m_argv) {}

    const std::string& name() const { return m_display.name(); }

private:
    // Sets the environment for the QGuiApplication constructed next.
    static int& PointAtDisplay(const VirtualDisplay& display) {
        qputenv("DISPLAY", display.name().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        return argc;
    }

    VirtualDisplay m_display;
    char m_name[4] = "e2e";
    char* m_argv[2] = {m_name, nullptr};
    QGuiApplication m_app;
};

// The environment of the program under test on the display: its sound goes
// to the capture file through SDL's disk driver, and its settings to a
// folder of the run's own, so that neither the user's nor an earlier run's
// choices (Match, the output device) change what it plays. more sets
// further names.
inline Environment ProgramEnvironment(const std::string& display, const std::string& capture,
                                      const std::string& configHome, Environment more = {}) {
    more.insert(more.end(), {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=disk",
                             "SDL_DISKAUDIOFILE=" + capture, "XDG_CONFIG_HOME=" + configHome});
    return EnvironmentWith(more);
}

}  // namespace zel::e2e
