// The program's windows as the X server holds them.
#include "tests/e2e/WindowImage.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace zel::e2e {

QImage GrabWindow(const std::string& window) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(std::stoul(window))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace zel::e2e
