// The context menu's "Output Device" submenu: the desktop's default and each
// output the sound system lists, the one in use checked. Choosing one moves
// the sound there at once and remembers it; a chosen or remembered output
// that cannot be opened gives way to the default, and a message names it.
#pragma once

#include "app/Settings.h"
#include "playback/output.h"

#include <QActionGroup>
#include <QMenu>

#include <cstdint>
#include <functional>
#include <string>

namespace zel::app {

// The output library's calls the menu makes; tests put fakes in their place.
struct OutputDeviceCalls {
    uint32_t (*pNames)(char* buffer, uint32_t length) = &BASS_GetDeviceNames;
    int (*pChoose)(const char* name) = &BASS_SetOutputDevice;
    uint32_t (*pFallbacks)() = &BASS_GetOutputDeviceFallbacks;
};

class DeviceMenu {
public:
    static constexpr const char* kTitle = "Output Device";
    static constexpr const char* kDefault = "Default";

    // settings may be null (nothing remembered); report tells the user.
    DeviceMenu(const OutputDeviceCalls& calls, Settings* settings, std::function<void(const std::string&)> report);
    DeviceMenu(const DeviceMenu&) = delete;
    DeviceMenu& operator=(const DeviceMenu&) = delete;

    QMenu* menu() { return &m_menu; }
    // Asks for the remembered output, if any; before the output opens, so
    // that it is the first one tried.
    void chooseRemembered();
    // Run with the output poll: reports a chosen output that could not be
    // opened, and checks the default in its place.
    void poll();
    // The output asked for; empty for the default.
    const std::string& current() const { return m_current; }

private:
    // Entries from the latest list, taken each time the menu opens.
    void fill();
    void choose(const std::string& name);

    const OutputDeviceCalls m_calls;
    Settings* const m_settings;
    const std::function<void(const std::string&)> m_report;
    QMenu m_menu;
    QActionGroup m_group{&m_menu};
    std::string m_current;
    uint32_t m_fallbacks = 0;  // as last polled
};

}  // namespace zel::app
