/*
 * Gives each of the signals 0 to 209 a group and a display name from one table of ranges,
 * translating both when asked. rangeOf finds the range that holds a signal. groupOf returns that
 * range's group, an index into Groups. name translates the range's pattern and, when it holds %1,
 * fills in a number counted from the range's first signal. The texts are only marked for
 * extraction where they are declared, so every lookup relies on Context being the same string as
 * each marker's context.
 */
#include "charts/SignalNames.h"

#include <QCoreApplication>

namespace {

// translate() looks texts up under this context, so it must match the first argument of every
// QT_TRANSLATE_NOOP in this file; otherwise the untranslated English is returned.
const char *const Context = "SignalNames";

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

// Position is the group number: the group values 0 to 12 in Names index this array, so reordering
// it means changing Names too.
const char *const Groups[] = {
    QT_TRANSLATE_NOOP("SignalNames", "Pack"),
    QT_TRANSLATE_NOOP("SignalNames", "Fault levels"),
    QT_TRANSLATE_NOOP("SignalNames", "Fault flags"),
    QT_TRANSLATE_NOOP("SignalNames", "Relays"),
    QT_TRANSLATE_NOOP("SignalNames", "Capacity"),
    QT_TRANSLATE_NOOP("SignalNames", "Temperature extremes"),
    QT_TRANSLATE_NOOP("SignalNames", "Cell extremes"),
    QT_TRANSLATE_NOOP("SignalNames", "Pack state"),
    QT_TRANSLATE_NOOP("SignalNames", "Clock"),
    QT_TRANSLATE_NOOP("SignalNames", "Counters"),
    QT_TRANSLATE_NOOP("SignalNames", "Temperatures"),
    QT_TRANSLATE_NOOP("SignalNames", "Cell voltages"),
    QT_TRANSLATE_NOOP("SignalNames", "Flags"),
};

// Ascending, without overlap or hole from 0 to 209, so each signal has exactly one entry. The
// number is the label of the range's first signal: Fault flag starts at 25, so signal 30 reads
// Fault flag 30, while Cell_ starts at 1, so signal 114 reads Cell_01.
const NameRange Names[] = {
    {0, 0, 0, QT_TRANSLATE_NOOP("SignalNames", "Pack voltage"), 0, false},
    {1, 1, 0, QT_TRANSLATE_NOOP("SignalNames", "Pack current"), 0, false},
    {2, 2, 0, QT_TRANSLATE_NOOP("SignalNames", "State of charge"), 0, false},
    {3, 3, 0, QT_TRANSLATE_NOOP("SignalNames", "State of health"), 0, false},
    {4, 4, 0, QT_TRANSLATE_NOOP("SignalNames", "Signal %1"), 4, false},
    {5, 5, 0, QT_TRANSLATE_NOOP("SignalNames", "Status"), 0, false},
    {6, 24, 1, QT_TRANSLATE_NOOP("SignalNames", "Fault level %1"), 6, false},
    {25, 48, 2, QT_TRANSLATE_NOOP("SignalNames", "Fault flag %1"), 25, false},
    {49, 57, 3, QT_TRANSLATE_NOOP("SignalNames", "Relay flag %1"), 49, false},
    {58, 58, 3, QT_TRANSLATE_NOOP("SignalNames", "Charge relay"), 0, false},
    {59, 59, 3, QT_TRANSLATE_NOOP("SignalNames", "Discharge relay"), 0, false},
    {60, 60, 3, QT_TRANSLATE_NOOP("SignalNames", "Pre-charge relay"), 0, false},
    {61, 61, 3, QT_TRANSLATE_NOOP("SignalNames", "Main relay"), 0, false},
    {62, 62, 3, QT_TRANSLATE_NOOP("SignalNames", "Relay flag %1"), 62, false},
    {63, 63, 4, QT_TRANSLATE_NOOP("SignalNames", "Remaining capacity"), 0, false},
    {64, 64, 5, QT_TRANSLATE_NOOP("SignalNames", "Max Temp"), 0, false},
    {65, 65, 5, QT_TRANSLATE_NOOP("SignalNames", "Max Temp sensor"), 0, false},
    {66, 66, 5, QT_TRANSLATE_NOOP("SignalNames", "Min Temp"), 0, false},
    {67, 67, 5, QT_TRANSLATE_NOOP("SignalNames", "Min Temp sensor"), 0, false},
    {68, 68, 5, QT_TRANSLATE_NOOP("SignalNames", "Signal %1"), 68, false},
    {69, 69, 6, QT_TRANSLATE_NOOP("SignalNames", "Max Cell Volt"), 0, false},
    {70, 70, 6, QT_TRANSLATE_NOOP("SignalNames", "Max Cell number"), 0, false},
    {71, 71, 6, QT_TRANSLATE_NOOP("SignalNames", "Min Cell Volt"), 0, false},
    {72, 72, 6, QT_TRANSLATE_NOOP("SignalNames", "Min Cell number"), 0, false},
    {73, 73, 6, QT_TRANSLATE_NOOP("SignalNames", "Cell voltage difference"), 0, false},
    {74, 77, 7, QT_TRANSLATE_NOOP("SignalNames", "Signal %1"), 74, false},
    {78, 78, 7, QT_TRANSLATE_NOOP("SignalNames", "Life counter"), 0, false},
    {79, 85, 8, QT_TRANSLATE_NOOP("SignalNames", "Signal %1"), 79, false},
    {86, 92, 9, QT_TRANSLATE_NOOP("SignalNames", "Signal %1"), 86, false},
    {93, 93, 9, QT_TRANSLATE_NOOP("SignalNames", "Energy counter"), 0, false},
    {94, 105, 9, QT_TRANSLATE_NOOP("SignalNames", "Signal %1"), 94, false},
    {106, 113, 10, QT_TRANSLATE_NOOP("SignalNames", "Temp_%1"), 1, false},
    {114, 145, 11, QT_TRANSLATE_NOOP("SignalNames", "Cell_%1"), 1, true},
    {146, 209, 12, QT_TRANSLATE_NOOP("SignalNames", "Flag %1"), 146, false},
};

const NameRange *rangeOf(int signal)
{
    // First match wins; a negative signal or one above 209 finds nothing, and the callers then
    // return -1 or an empty name.
    for (const NameRange &range : Names) {
        if (signal >= range.first && signal <= range.last)
            return &range;
    }
    return nullptr;
}

} // namespace

QStringList SignalNames::groups()
{
    QStringList titles;
    for (const char *group : Groups)
        titles << QCoreApplication::translate(Context, group);
    return titles;
}

int SignalNames::groupOf(int signal)
{
    const NameRange *range = rangeOf(signal);
    return range ? range->group : -1;
}

QString SignalNames::name(int signal)
{
    const NameRange *range = rangeOf(signal);
    if (range == nullptr)
        return QString();
    const QString pattern = QCoreApplication::translate(Context, range->pattern);
    // Checked after translating, so arg() only runs when the translation kept the marker.
    if (!pattern.contains(QLatin1String("%1")))
        return pattern;
    // Example: signal 110 lies in 106..113 with number 1, giving 1 + 110 - 106 = 5. Padded is
    // false, so the width of 1 adds no zero and the name is Temp_5.
    const int number = range->number + signal - range->first;
    return pattern.arg(number, range->padded ? 2 : 1, 10, QLatin1Char('0'));
}

QString SignalNames::nameWithUnit(int signal, const QString &unit)
{
    // Both parts go in through one arg() call, so a % sign inside the name is not taken for a
    // marker; an empty unit returns the bare name.
    return unit.isEmpty() ? name(signal) : QStringLiteral("%1 (%2)").arg(name(signal), unit);
}
