// The program's windows as the X server holds them, read through Qt: the
// test process needs a QGuiApplication on the program's display.
#pragma once

#include <QImage>

#include <string>

namespace zel::e2e {

// The window's client area, 32-bit RGB.
QImage GrabWindow(const std::string& window);

// Waits until the main window has grown by the audit under the slots: the
// analyses are done and the matching plan applied. False after a minute.
bool WaitForAudit(const std::string& mainWindow);

}  // namespace zel::e2e
