#include "BridgeConfig.h"

#include "platform/LibraryLocation.h"

#include <QDir>
#include <QSettings>

namespace {

const char *const kConfigVariable = "ORVALIX_BUSBRIDGE_CONFIG";

QString read(const QSettings &settings, const QString &section, const char *key, const QString &fallback)
{
    const QString value =
        settings.value(section + QLatin1Char('/') + QLatin1String(key)).toString().trimmed();
    return value.isEmpty() ? fallback : value;
}

} // namespace

QString BridgeConfig::configPath()
{
    const QString chosen = qEnvironmentVariable(kConfigVariable).trimmed();
    if (!chosen.isEmpty())
        return chosen;
    return QDir(Platform::libraryDirectory()).filePath(QStringLiteral("busbridge.ini"));
}

ChannelTarget BridgeConfig::target(uint32_t device, uint32_t channel)
{
    const QSettings settings(configPath(), QSettings::IniFormat);
    const QString section = QStringLiteral("device%1.channel%2").arg(device).arg(channel);
    const QString fallbackSection = QStringLiteral("default");
    ChannelTarget target;
    target.plugin = read(settings, section, "plugin",
                         read(settings, fallbackSection, "plugin", QStringLiteral("virtualcan")));
    target.interfaceName = read(settings, section, "interface",
                                read(settings, fallbackSection, "interface", QStringLiteral("can0")));
    return target;
}
