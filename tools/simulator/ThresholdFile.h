#pragma once

#include <QHash>
#include <QString>

// Reads the parameter catalogue file (lines of nine comma-separated fields:
// ordinal, group, group title, row, name, unit, default, parameter index,
// offset) into the value each parameter holds on the bus: default + offset.
class ThresholdFile
{
public:
    enum Result
    {
        Loaded = 0,
        CannotOpen = -1,
        Malformed = -2
    };

    // A malformed line stops reading; the parameters before it are kept. An
    // empty line ends the file. The first line of an index wins.
    static Result load(const QString &path, QHash<quint8, quint32> *busValues, QString *error);
};
