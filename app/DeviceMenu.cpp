#include "app/DeviceMenu.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace zel::app {

namespace {

// The names a BASS_GetDeviceNames-like call lists, in its order.
std::vector<std::string> ListedDeviceNames(uint32_t (*names)(char* buffer, uint32_t length)) {
    // The list may grow between the two calls; a cut list loses its last
    // name's '\n' and that name with it, never a whole list.
    std::string text(names(nullptr, 0), '\0');
    names(text.data(), static_cast<uint32_t>(text.size()));
    std::vector<std::string> listed;
    std::istringstream lines(text.substr(0, text.find('\0')));
    for (std::string line; std::getline(lines, line);) {
        if (!lines.eof()) listed.push_back(line);
    }
    return listed;
}

}  // namespace

DeviceMenu::DeviceMenu(const OutputDeviceCalls& calls, Settings* settings,
                       std::function<void(const std::string&)> report)
    : m_calls(calls), m_settings(settings), m_report(std::move(report)), m_fallbacks(m_calls.pFallbacks()) {
    m_menu.setTitle(QString::fromLatin1(kTitle));
    m_group.setExclusive(true);
    fill();
    QObject::connect(&m_menu, &QMenu::aboutToShow, &m_menu, [this] { fill(); });
}

void DeviceMenu::chooseRemembered() {
    if (!m_settings) return;
    const std::string remembered = m_settings->outputDevice();
    if (remembered.empty()) return;
    m_current = remembered;
    m_calls.pChoose(m_current.c_str());
    fill();
}

void DeviceMenu::poll() {
    const uint32_t fallbacks = m_calls.pFallbacks();
    if (fallbacks == m_fallbacks) return;
    m_fallbacks = fallbacks;
    if (m_current.empty()) return;
    const std::string gone = m_current;
    m_current.clear();
    fill();
    m_report("Output device \"" + gone + "\" cannot be opened: playing on the default device");
}

void DeviceMenu::fill() {
    std::vector<std::string> names = ListedDeviceNames(m_calls.pNames);
    // The output asked for stays in view while the list has not caught up.
    if (!m_current.empty() && std::find(names.begin(), names.end(), m_current) == names.end())
        names.push_back(m_current);
    m_menu.clear();
    names.insert(names.begin(), std::string());
    for (const std::string& name : names) {
        QAction* action = m_menu.addAction(name.empty() ? QString::fromLatin1(kDefault) : QString::fromStdString(name));
        action->setCheckable(true);
        action->setChecked(name == m_current);
        m_group.addAction(action);
        QObject::connect(action, &QAction::triggered, &m_menu, [this, name] { choose(name); });
    }
}

void DeviceMenu::choose(const std::string& name) {
    m_current = name;
    m_calls.pChoose(name.c_str());
    if (m_settings) m_settings->setOutputDevice(name);
}

}  // namespace zel::app
