/*
 * Maps each of the signals 0 to 209 to a group and a display name through one table of ranges, and
 * translates both at call time. rangeOf scans Names for the range that holds a signal. groupOf
 * returns that range's group, which is an index into Groups. name translates the range's pattern
 * and, when the pattern holds %1, fills in a number counted from the range's own start. The
 * strings are only marked for translation where they are declared, so every lookup depends on
 * Context matching the context in each marker.
 */
#include "charts/SignalLabels.h"

#include <QCoreApplication>

namespace {

// Must equal the context given to every QT_TRANSLATE_NOOP below; otherwise translate() finds no
// entry and shows the English text.
const char *const Context = "SignalLabels";

// Signals first..last share a group and a name pattern; a pattern with %1
// is filled with number + (signal - first), two digits when padded.
struct NameRange
{
    int first;
    int last;
    int group;
    const char *pattern;
    int number;
    bool padded;
};

// Indexed by NameRange::group, so this order is the order groups() returns, and the group values 0
// to 12 in Names must keep pointing at the right title.
const char *const Groups[] = {
    QT_TRANSLATE_NOOP("SignalLabels", "Pack"),
    QT_TRANSLATE_NOOP("SignalLabels", "Fault levels"),
    QT_TRANSLATE_NOOP("SignalLabels", "Fault flags"),
    QT_TRANSLATE_NOOP("SignalLabels", "Relays"),
    QT_TRANSLATE_NOOP("SignalLabels", "Capacity"),
    QT_TRANSLATE_NOOP("SignalLabels", "Temperature extremes"),
    QT_TRANSLATE_NOOP("SignalLabels", "Cell extremes"),
    QT_TRANSLATE_NOOP("SignalLabels", "Pack state"),
    QT_TRANSLATE_NOOP("SignalLabels", "Clock"),
    QT_TRANSLATE_NOOP("SignalLabels", "Counters"),
    QT_TRANSLATE_NOOP("SignalLabels", "Temperatures"),
    QT_TRANSLATE_NOOP("SignalLabels", "Cell voltages"),
    QT_TRANSLATE_NOOP("SignalLabels", "Flags"),
};

// Ranges are ascending, don't overlap and cover 0 to 209 without a hole; a gap would make name()
// empty and groupOf() -1 for the signals in it. The number column is the label of the range's
// first signal: 6 for Fault level makes signal 6 read Fault level 6, while 1 for Temp_ restarts
// the count so signal 106 reads Temp_1.
const NameRange Names[] = {
    {0, 0, 0, QT_TRANSLATE_NOOP("SignalLabels", "Pack voltage"), 0, false},
    {1, 1, 0, QT_TRANSLATE_NOOP("SignalLabels", "Pack current"), 0, false},
    {2, 2, 0, QT_TRANSLATE_NOOP("SignalLabels", "State of charge"), 0, false},
    {3, 3, 0, QT_TRANSLATE_NOOP("SignalLabels", "State of health"), 0, false},
    {4, 4, 0, QT_TRANSLATE_NOOP("SignalLabels", "Signal %1"), 4, false},
    {5, 5, 0, QT_TRANSLATE_NOOP("SignalLabels", "Status"), 0, false},
    {6, 24, 1, QT_TRANSLATE_NOOP("SignalLabels", "Fault level %1"), 6, false},
    {25, 48, 2, QT_TRANSLATE_NOOP("SignalLabels", "Fault flag %1"), 25, false},
    {49, 57, 3, QT_TRANSLATE_NOOP("SignalLabels", "Relay flag %1"), 49, false},
    {58, 58, 3, QT_TRANSLATE_NOOP("SignalLabels", "Charge relay"), 0, false},
    {59, 59, 3, QT_TRANSLATE_NOOP("SignalLabels", "Discharge relay"), 0, false},
    {60, 60, 3, QT_TRANSLATE_NOOP("SignalLabels", "Pre-charge relay"), 0, false},
    {61, 61, 3, QT_TRANSLATE_NOOP("SignalLabels", "Main relay"), 0, false},
    {62, 62, 3, QT_TRANSLATE_NOOP("SignalLabels", "Relay flag %1"), 62, false},
    {63, 63, 4, QT_TRANSLATE_NOOP("SignalLabels", "Remaining capacity"), 0, false},
    {64, 64, 5, QT_TRANSLATE_NOOP("SignalLabels", "Max Temp"), 0, false},
    {65, 65, 5, QT_TRANSLATE_NOOP("SignalLabels", "Max Temp sensor"), 0, false},
    {66, 66, 5, QT_TRANSLATE_NOOP("SignalLabels", "Min Temp"), 0, false},
    {67, 67, 5, QT_TRANSLATE_NOOP("SignalLabels", "Min Temp sensor"), 0, false},
    {68, 68, 5, QT_TRANSLATE_NOOP("SignalLabels", "Signal %1"), 68, false},
    {69, 69, 6, QT_TRANSLATE_NOOP("SignalLabels", "Max Cell Volt"), 0, false},
    {70, 70, 6, QT_TRANSLATE_NOOP("SignalLabels", "Max Cell number"), 0, false},
    {71, 71, 6, QT_TRANSLATE_NOOP("SignalLabels", "Min Cell Volt"), 0, false},
    {72, 72, 6, QT_TRANSLATE_NOOP("SignalLabels", "Min Cell number"), 0, false},
    {73, 73, 6, QT_TRANSLATE_NOOP("SignalLabels", "Cell voltage difference"), 0, false},
    {74, 77, 7, QT_TRANSLATE_NOOP("SignalLabels", "Signal %1"), 74, false},
    {78, 78, 7, QT_TRANSLATE_NOOP("SignalLabels", "Life counter"), 0, false},
    {79, 85, 8, QT_TRANSLATE_NOOP("SignalLabels", "Signal %1"), 79, false},
    {86, 92, 9, QT_TRANSLATE_NOOP("SignalLabels", "Signal %1"), 86, false},
    {93, 93, 9, QT_TRANSLATE_NOOP("SignalLabels", "Energy counter"), 0, false},
    {94, 105, 9, QT_TRANSLATE_NOOP("SignalLabels", "Signal %1"), 94, false},
    {106, 113, 10, QT_TRANSLATE_NOOP("SignalLabels", "Temp_%1"), 1, false},
    {114, 145, 11, QT_TRANSLATE_NOOP("SignalLabels", "Cell_%1"), 1, true},
    {146, 209, 12, QT_TRANSLATE_NOOP("SignalLabels", "Flag %1"), 146, false},
};

// Returns the first range that holds the signal, or null for a negative signal or one above 209.
const NameRange *rangeOf(int signal)
{
    for (const NameRange &range : Names) {
        if (signal >= range.first && signal <= range.last)
            return &range;
    }
    return nullptr;
}

} // namespace

QStringList SignalLabels::groups()
{
    QStringList titles;
    for (const char *group : Groups)
        titles << QCoreApplication::translate(Context, group);
    return titles;
}

int SignalLabels::groupOf(int signal)
{
    const NameRange *range = rangeOf(signal);
    return range ? range->group : -1;
}

QString SignalLabels::name(int signal)
{
    const NameRange *range = rangeOf(signal);
    if (range == nullptr)
        return QString();
    const QString pattern = QCoreApplication::translate(Context, range->pattern);
    // Tested on the translated text, so arg() is only called on a pattern that still holds the
    // marker.
    if (!pattern.contains(QLatin1String("%1")))
        return pattern;
    // Example: signal 115 lies in 114..145 with number 1, so 1 + 115 - 114 gives 2, and the padded
    // width of 2 with fill 0 makes Cell_02.
    const int number = range->number + signal - range->first;
    // With padded false the width is 1, which never adds a zero.
    return pattern.arg(number, range->padded ? 2 : 1, 10, QLatin1Char('0'));
}

QString SignalLabels::nameWithUnit(int signal, const QString &unit)
{
    // A unit V turns Pack voltage into Pack voltage (V); a signal outside 0..209 with a unit
    // yields only the bracketed part after an empty name.
    return unit.isEmpty() ? name(signal) : QStringLiteral("%1 (%2)").arg(name(signal), unit);
}
