#pragma once

#include <QString>

// Number formats of the live pages, fixed notation throughout.
class LiveFormat
{
public:
    static QString fixed(double value, int decimals);
    // |voltage × current / 1000|, 3 decimals.
    static QString power(float voltage, float current);
    // The energy counter divided by a million, 2 decimals.
    static QString energy(quint32 counter);
};
