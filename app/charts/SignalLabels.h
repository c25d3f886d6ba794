#pragma once

#include <QString>
#include <QStringList>

// Names of the 210 broadcast signals for choosing curves, in the groups of
// the catalogue (by the frames that carry them), translated.
class SignalLabels
{
public:
    // Group titles in catalogue order.
    static QStringList groups();
    // The group of a signal (an index into groups()), -1 outside 0..209.
    static int groupOf(int signal);
    // "Pack voltage", "Cell_07", "Signal 25", ...; empty outside 0..209.
    static QString name(int signal);
    // The name with the catalogue's unit in brackets when it has one.
    static QString nameWithUnit(int signal, const QString &unit);
};
