#pragma once

#include <QMetaType>
#include <QString>

// One threshold parameter of setting/threshold.cfg, fields in file order.
// A plain value type: it travels by value in the parameter page's signals.
struct ThresholdSettingItem
{
    quint32 ordinal = 0;    // kept, not interpreted
    quint32 group = 0;      // group box on the parameter page, 0..12 shown
    quint32 groupTitle = 0; // language-table index of the group title
    quint32 row = 0;        // position inside the group, from 0
    quint32 name = 0;       // language-table index of the label
    QString unit;           // shown after the label
    qint32 defaultValue = 0;
    quint32 parameterIndex = 0; // on the bus; only the low byte is sent
    quint32 offset = 0;         // bus value = displayed value + offset (32-bit wrap-around)
};

Q_DECLARE_METATYPE(ThresholdSettingItem)
