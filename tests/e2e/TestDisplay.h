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

}  // namespace zel::e2e
