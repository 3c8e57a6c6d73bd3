// The program's windows as the X server holds them, read through Qt: the
// test process needs a QGuiApplication on the program's display.
#pragma once

#include <QImage>

#include <string>

namespace zel::e2e {

// The window's client area, 32-bit RGB.
QImage GrabWindow(const std::string& window);

}  // namespace zel::e2e
