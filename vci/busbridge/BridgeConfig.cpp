#include "BridgeConfig.h"

#include "platform/LibraryLocation.h"

#include <QDir>
#include <QSettings>
#include <QUrl>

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
