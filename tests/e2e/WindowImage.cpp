// The program's windows as the X server holds them.
#include "tests/e2e/WindowImage.h"

#include "app/DialogUnits.h"
#include "tests/e2e/WaitUntil.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace zel::e2e {

// Reads the id as a decimal number and copies that window's pixels off the screen; WaitForAudit
// grabs afresh on each poll.
QImage GrabWindow(const std::string& window) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(std::stoul(window))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A failed grab has height 0, so the wait goes on.
bool WaitForAudit(const std::string& mainWindow) {
    return WaitUntil([&] { return GrabWindow(mainWindow).height() > res::DuToPxY(res::kMainHeightDu); },
                     std::chrono::minutes(1));
}

}  // namespace zel::e2e
