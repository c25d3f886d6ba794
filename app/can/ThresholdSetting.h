#pragma once

#include "can/ThresholdSettingItem.h"

#include <QList>
#include <QObject>

// The threshold parameter catalogue, loaded from setting/threshold.cfg in the
// application directory: one item per line, nine comma-separated fields.
class ThresholdSetting : public QObject
{
    Q_OBJECT
public:
    static constexpr int FieldCount = 9;
    // Result codes of loadSetting.
    static constexpr int Loaded = 0;
    static constexpr int OpenFailed = -1;
    static constexpr int MalformedLine = -2;

    // Loads <application dir>/setting/threshold.cfg; a failed load leaves
    // the items read so far.
    explicit ThresholdSetting(QObject *parent = nullptr);

    static QString defaultPath();

    // 0 on success, -1 if the file cannot be opened (items unchanged), -2 at
    // a line without exactly nine fields (the items before it stay). A
    // number that does not convert reads as 0 and is warned about.
    int loadSetting(const QString &path);

    const QList<ThresholdSettingItem> &items() const { return mItems; }

private:
    static ThresholdSettingItem parseItem(const QStringList &fields, QStringList &unconverted);

    QList<ThresholdSettingItem> mItems;
};
