/*
 * Keeps the remembered values in one QSettings store, which the constructor picks: the user's
 * native settings or a given INI file. Each getter and its setter share a key, and nothing is
 * cached here, so a getter sees what was last set. A missing value becomes the caller's fallback,
 * an empty string, no value or true, depending on the getter. QSettings writes changes to disk
 * later by itself, at the latest when it is destroyed.
 */
#include "app/Settings.h"

namespace zel::app {

namespace {
const QString kOrganisation = QStringLiteral("zel");
const QString kApplication = QStringLiteral("zel");

QString Key(const char* name) { return QString::fromLatin1(name); }
}  // namespace

Settings::Settings()
    : m_store(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                          kOrganisation, kApplication)) {}

Settings::Settings(const QString& iniFile)
    : m_store(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

std::optional<QPoint> Settings::windowPosition() const {
    const QVariant value = m_store->value(Key(setting::kWindowPosition));
    // Without this test a missing or unusable value would come back as the point (0, 0), a real
    // position.
    if (!value.canConvert<QPoint>() || !value.isValid())
        return std::nullopt;
    return value.toPoint();
}

void Settings::setWindowPosition(QPoint position) {
    m_store->setValue(Key(setting::kWindowPosition), position);
}

QString Settings::lastFolder() const { return m_store->value(Key(setting::kLastFolder)).toString(); }

void Settings::setLastFolder(const QString& folder) {
    m_store->setValue(Key(setting::kLastFolder), folder);
}

bool Settings::match(bool fallback) const {
    return m_store->value(Key(setting::kMatch), fallback).toBool();
}

void Settings::setMatch(bool on) { m_store->setValue(Key(setting::kMatch), on); }

int Settings::abxTrials(int fallback) const {
    bool ok = false;
    const int trials = m_store->value(Key(setting::kAbxTrials), fallback).toInt(&ok);
    // Text that is no number, zero and negative counts yield the fallback: a stored "0" with
    // fallback 16 gives 16. The fallback itself is not checked.
    return ok && trials > 0 ? trials : fallback;
}

void Settings::setAbxTrials(int trials) { m_store->setValue(Key(setting::kAbxTrials), trials); }

std::string Settings::outputDevice() const {
    return m_store->value(Key(setting::kOutputDevice)).toString().toStdString();
}

void Settings::setOutputDevice(const std::string& name) {
    m_store->setValue(Key(setting::kOutputDevice), QString::fromStdString(name));
}

bool Settings::followFileRate() const {
    // On until the user's choice is stored.
    return m_store->value(Key(setting::kFollowFileRate), true).toBool();
}

void Settings::setFollowFileRate(bool on) { m_store->setValue(Key(setting::kFollowFileRate), on); }

}  // namespace zel::app
