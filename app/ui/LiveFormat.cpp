/*
 * Formats live-page numbers in fixed notation with a set number of decimals.
 */
#include "ui/LiveFormat.h"

#include <cmath>

QString LiveFormat::fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString LiveFormat::power(float voltage, float current)
{
    // Example: 48 and -20 give |-960 / 1000|, shown as "0.960".
    return fixed(std::fabs(voltage * current / 1000.0f), 3);
}

QString LiveFormat::energy(quint32 counter)
{
    return fixed(counter / 1000000.0, 2);
}
