/*
 * Reads single keys from an INI file named config.txt and repairs them. Each getter passes readKey
 * a key, a test for the values it accepts and the value to store otherwise, so any getter may
 * write to the file. Only the path is kept; every call opens its own QSettings, so nothing is
 * cached between calls.
 */
#include "AppConfig.h"

#include "platform/AppPaths.h"

#include <QSettings>

const QString AppConfig::Version = QStringLiteral("V1.03.11");
const QString AppConfig::DefaultTitle = QStringLiteral("ORVALIX_Upper_Computer");

// An empty dir falls back to the configuration directory that AppPaths gives.
AppConfig::AppConfig(const QString &dir)
    : mFilePath((dir.isEmpty() ? AppPaths().configDirectory() : dir) + QStringLiteral("/config.txt"))
{
}

QString AppConfig::readKey(const QString &key, const std::function<bool(const QString &)> &recognised,
                           const QString &normalised) const
{
    QSettings settings(mFilePath, QSettings::IniFormat);
    const QString value = settings.value(key).toString();
    if (recognised(value))
        return value;
    // An absent key reads as an empty string, so it fails the test and the normalised value is
    // stored here when settings goes out of scope.
    settings.setValue(key, normalised);
    return normalised;
}

void AppConfig::writeKey(const QString &key, const QString &value) const
{
    QSettings(mFilePath, QSettings::IniFormat).setValue(key, value);
}

bool AppConfig::isChinese() const
{
    // Any stored value but "1", say "2" or "yes", is replaced by "0" and reads as English.
    const QString value = readKey(
        QStringLiteral("language"), [](const QString &v) { return v.toLower() == QLatin1String("1"); },
        QStringLiteral("0"));
    return value == QLatin1String("1");
}

QString AppConfig::title() const
{
    return readKey(
        QStringLiteral("title"), [](const QString &v) { return !v.isEmpty(); }, DefaultTitle);
}

bool AppConfig::isProductMode() const
{
    const QString value = readKey(
        QStringLiteral("product"), [](const QString &v) { return v == QLatin1String("1"); },
        QStringLiteral("0"));
    return value == QLatin1String("1");
}

QString AppConfig::windowTitle() const
{
    return QStringLiteral("%1 %2").arg(title(), Version);
}
