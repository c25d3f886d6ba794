#pragma once

#include "can/CanFrame.h"
#include "can/SignalValues.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

// Decodes frames one at a time with the program's own signal catalogue
// and hands out the values each frame carried, formatted with the
// catalogue's decimals, for the batteries and signals asked for.
class LiveValues
{
public:
    struct Value
    {
        int signal;
        QByteArray text; // a plain number
    };

    // Empty sets mean every battery and every signal.
    LiveValues(const QSet<int> &batteries, const QSet<int> &signalIndexes);

    // The values the frame carried, in catalogue order; empty when the
    // frame is no broadcast of a chosen battery.
    QVector<Value> decode(const CanFrame &frame);
    // The last decoded value of a signal, formatted.
    QByteArray text(int battery, int signal) const;

private:
    QSet<int> mBatteries;
    QHash<quint32, QVector<int>> mSignalsByKey;
    SignalValues mDecoder;
};
