#include "can/ThresholdSetting.h"

#include "logging/Log.h"
#include "platform/AppPaths.h"

#include <QFile>
#include <QTextStream>

ThresholdSetting::ThresholdSetting(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<ThresholdSettingItem>("ThresholdSettingItem");
    loadSetting(defaultPath());
}

QString ThresholdSetting::defaultPath()
{
    return AppPaths().thresholdFile();
}

int ThresholdSetting::loadSetting(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_ERROR() << "ThresholdSetting::loadSetting: failed to open config file: " << path;
        return OpenFailed;
    }
    mItems.clear();
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        // An empty line ends the catalogue.
        if (line.isEmpty())
            break;
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() != FieldCount) {
            LOG_ERROR() << "ThresholdSetting::loadSetting: load setting file error: " << line;
            return MalformedLine;
        }
        QStringList unconverted;
        mItems.append(parseItem(fields, unconverted));
        // The item still loads, but a wrong 0 (an offset above all) would
        // silently change what is written to the battery.
        if (!unconverted.isEmpty()) {
            LOG_WARN() << "ThresholdSetting::loadSetting: fields read as 0, not numbers:"
                       << unconverted.join(QLatin1String(", ")) << "in line:" << line;
        }
    }
    return Loaded;
}

// Numbers that do not convert are taken as 0, without a range check; the
// names of those fields are added to unconverted.
ThresholdSettingItem ThresholdSetting::parseItem(const QStringList &fields, QStringList &unconverted)
{
    const auto number = [&](int index, const char *name) {
        bool ok = false;
        const quint32 value = fields.at(index).toUInt(&ok);
        if (!ok)
            unconverted << QLatin1String(name);
        return value;
    };
    ThresholdSettingItem item;
    item.ordinal = number(0, "ordinal");
    item.group = number(1, "group");
    item.groupTitle = number(2, "group title");
    item.row = number(3, "row");
    item.name = number(4, "name");
    item.unit = fields.at(5).trimmed();
    bool ok = false;
    item.defaultValue = fields.at(6).toInt(&ok);
    if (!ok)
        unconverted << QStringLiteral("default value");
    item.parameterIndex = number(7, "parameter index");
    item.offset = number(8, "offset");
    return item;
}
