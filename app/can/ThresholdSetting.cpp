#include "can/ThresholdSetting.h"

#include "logging/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

ThresholdSetting::ThresholdSetting(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<ThresholdSettingItem>("ThresholdSettingItem");
    loadSetting(defaultPath());
}

QString ThresholdSetting::defaultPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/setting/threshold.cfg");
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
        mItems.append(parseItem(fields));
    }
    return Loaded;
}

// Numbers that do not convert are taken as 0, without a range check.
ThresholdSettingItem ThresholdSetting::parseItem(const QStringList &fields)
{
    ThresholdSettingItem item;
    item.ordinal = fields.at(0).toUInt();
    item.group = fields.at(1).toUInt();
    item.groupTitle = fields.at(2).toUInt();
    item.row = fields.at(3).toUInt();
    item.name = fields.at(4).toUInt();
    item.unit = fields.at(5).trimmed();
    item.defaultValue = fields.at(6).toInt();
    item.parameterIndex = fields.at(7).toUInt();
    item.offset = fields.at(8).toUInt();
    return item;
}
