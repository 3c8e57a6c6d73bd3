// What ZEL remembers between runs, in the desktop's usual place for settings
// (on Linux ~/.config/zel/zel.conf, or under $XDG_CONFIG_HOME). Every value
// has one named key here, so that a setting is spelled in one place only.
#pragma once

#include <QPoint>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace zel::app {

namespace setting {
constexpr const char* kWindowPosition = "window/position";
constexpr const char* kLastFolder = "files/lastFolder";
constexpr const char* kMatch = "comparison/match";
constexpr const char* kAbxTrials = "abx/trials";
constexpr const char* kOutputDevice = "output/device";
constexpr const char* kFollowFileRate = "output/followFileRate";
}  // namespace setting

class Settings {
public:
    // The user's settings of the organisation and application "zel".
    Settings();
    // Settings kept in the given file instead, for tests.
    explicit Settings(const QString& iniFile);

    std::optional<QPoint> windowPosition() const;
    void setWindowPosition(QPoint position);

    // The folder the file dialog opens in; empty when none was remembered.
    QString lastFolder() const;
    void setLastFolder(const QString& folder);

    bool match(bool fallback) const;
    void setMatch(bool on);

    int abxTrials(int fallback) const;
    void setAbxTrials(int trials);

    // The output device's name as the sound system lists it; empty for the
    // desktop's default.
    std::string outputDevice() const;
    void setOutputDevice(const std::string& name);

    // Whether the output runs at the files' own rate when they share one.
    bool followFileRate() const;
    void setFollowFileRate(bool on);

private:
    std::unique_ptr<QSettings> m_store;
};

}  // namespace zel::app
