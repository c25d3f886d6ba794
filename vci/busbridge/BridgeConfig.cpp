/*
 * Finds the bridge's INI file and reads which Qt CAN plugin and interface each device and channel
 * drives. Each key falls back from the channel's section to the default section, then to built-in
 * values. It also rewrites a localhost virtual-bus URL for the plugin.
 */
#include "BridgeConfig.h"

#include "platform/LibraryLocation.h"
#include "platform/UserFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace {

const char *const kConfigVariable = "ORVALIX_BUSBRIDGE_CONFIG";

QString read(const QSettings &settings, const QString &section, const char *key, const QString &fallback)
{
    const QString value =
        settings.value(section + QLatin1Char('/') + QLatin1String(key)).toString().trimmed();
    // A blank or whitespace-only value counts as missing.
    return value.isEmpty() ? fallback : value;
}

} // namespace

QString BridgeConfig::configPath()
{
    // The environment variable wins even when its file does not exist; QSettings then finds no
    // keys and the defaults apply.
    const QString chosen = qEnvironmentVariable(kConfigVariable).trimmed();
    if (!chosen.isEmpty())
        return chosen;
    const QString name = QStringLiteral("busbridge.ini");
    const QString beside = QDir(Platform::libraryDirectory()).filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    return Platform::userConfigFolder() + QStringLiteral("/orvalix/") + name;
}

QString BridgeConfig::source()
{
    const QString path = configPath();
    return QFileInfo::exists(path) ? QStringLiteral("set in %1").arg(path)
                                   : QStringLiteral("the default, as %1 does not exist").arg(path);
}

ChannelTarget BridgeConfig::target(uint32_t device, uint32_t channel)
{
    // Each call reads the file anew, so edits apply the next time a device is opened.
    const QSettings settings(configPath(), QSettings::IniFormat);
    const QString section = QStringLiteral("device%1.channel%2").arg(device).arg(channel);
    const QString fallbackSection = QStringLiteral("default");
    ChannelTarget target;
    // Fallback chain: e.g. device 0 channel 1 with only "plugin=socketcan" under "default" gets
    // plugin socketcan and interface can0.
    target.plugin = read(settings, section, "plugin",
                         read(settings, fallbackSection, "plugin", QStringLiteral("virtualcan")));
    target.interfaceName = read(settings, section, "interface",
                                read(settings, fallbackSection, "interface", QStringLiteral("can0")));
    return target;
}

QString BridgeConfig::pluginInterface(const ChannelTarget &target)
{
    if (target.plugin != QLatin1String("virtualcan"))
        return target.interfaceName;
    QUrl url(target.interfaceName);
    if (url.scheme() != QLatin1String("tcp") ||
        url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return target.interfaceName;
    url.setHost(QStringLiteral("127.0.0.1"));
    return url.toString();
}
