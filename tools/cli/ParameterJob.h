#pragma once

#include "can/ThresholdSettingItem.h"

#include <QList>
#include <QString>

class BusSession;

// The parameter requests of one battery, with the attempts the parameter
// page makes, stopping between two requests when the user interrupts.
class ParameterJob
{
public:
    static constexpr int Attempts = 3;

    struct Result
    {
        ThresholdSettingItem item;
        bool done = false;
        int value = 0;
        QString error; // why not done
    };

    ParameterJob(BusSession &bus, int battery);

    // The catalogue's searchable items (the first 81), in file order.
    QList<ThresholdSettingItem> items() const;
    // The item with that bus index; false when there is none.
    bool find(quint32 parameterIndex, ThresholdSettingItem *item) const;
    // "Group: label" of an item, from the language table.
    static QString label(const ThresholdSettingItem &item);

    Result read(const ThresholdSettingItem &item);
    // Writes, then reads back: done only when the battery holds the value.
    Result write(const ThresholdSettingItem &item, int value);

private:
    BusSession &mBus;
    int mBattery;
};
