#pragma once

#include <QString>

// A name for each of the 210 broadcast signals, fit for files that other
// tools read (CSV headers, DBC signals, JSON keys): letters, digits and
// underscores only, unique, stable across releases.
class SignalNames
{
public:
    // Empty outside 0..209.
    static QString name(int index);
    // -1 when no signal has that name.
    static int index(const QString &name);
};
