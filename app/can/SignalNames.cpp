/*
 * Builds a name for every catalogue signal once, on first use. Each index first gets a numbered
 * default, then the singles table and the runs overwrite their own indices. name() reads this
 * table by index, and index() looks names up in a hash that is also built once from it.
 */
#include "can/SignalNames.h"

#include "can/SignalCatalogue.h"

#include <QHash>
#include <QVector>

namespace {

// Signals that the program reads one by one.
struct Single
{
    // Must be below SignalCatalogue::SignalCount, because buildNames writes to it without a bounds
    // check.
    int index;
    const char *name;
};

// Runs of like signals, numbered from 1: first, count, stem.
struct Run
{
    // For example, {106, 8, "Temperature"} names indices 106 to 113 Temperature1 to Temperature8.
    int first;
    int count;
    const char *stem;
};

const Single Singles[] = {
    {0, "PackVoltage"},
    {1, "PackCurrent"},
    {2, "StateOfCharge"},
    {3, "StateOfHealth"},
    {5, "BatteryStatus"},
    {7, "ChargeOverCurrentLevel"},
    {8, "DischargeOverCurrentLevel"},
    {9, "ChargeHighTemperatureLevel"},
    {10, "DischargeHighTemperatureLevel"},
    {11, "ChargeLowTemperatureLevel"},
    {12, "DischargeLowTemperatureLevel"},
    {13, "CellVoltageDifferenceLevel"},
    {14, "TemperatureDifferenceLevel"},
    {16, "CellOverVoltageLevel"},
    {17, "CellUnderVoltageLevel"},
    {22, "PackOverVoltageLevel"},
    {23, "PackUnderVoltageLevel"},
    {27, "AfeOverVoltage"},
    {28, "AfeUnderVoltage"},
    {34, "AddressDuplicate"},
    {35, "InternalCanError"},
    {36, "ExternalCanError"},
    {37, "Rs485Error"},
    {38, "AfeCommunicationError"},
    {40, "VoltageDetectionError"},
    {41, "TemperatureDetectionError"},
    {42, "CellVoltageWireBreak"},
    {43, "TemperatureWireBreak"},
    {58, "ChargeRelay"},
    {59, "DischargeRelay"},
    {60, "PrechargeRelay"},
    {61, "PositiveRelay"},
    {63, "RemainingCapacity"},
    {64, "HighestTemperature"},
    {65, "HighestTemperatureSensor"},
    {66, "LowestTemperature"},
    {67, "LowestTemperatureSensor"},
    {69, "HighestCellVoltage"},
    {70, "HighestCellVoltageCell"},
    {71, "LowestCellVoltage"},
    {72, "LowestCellVoltageCell"},
    {73, "CellVoltageDifference"},
    {78, "LifeCounter"},
    {79, "ClockYear"},
    {80, "ClockMonth"},
    {81, "ClockDay"},
    {82, "ClockHour"},
    {83, "ClockMinute"},
    {84, "ClockSecond"},
    {93, "EnergyCounter"},
};

// The runs cover 94 to 209 without gaps: the last run, FlagB, ends at 178 + 32 − 1 = 209, the last
// index.
const Run Runs[] = {
    {94, 4, "HistoryCounter"}, {98, 4, "HistoryHoursA"}, {102, 4, "HistoryHoursB"}, {106, 8, "Temperature"},
    {114, 32, "CellVoltage"},  {146, 32, "FlagA"},       {178, 32, "FlagB"},
};

// Everything else is named after its number.
QVector<QString> buildNames()
{
    QVector<QString> names(SignalCatalogue::SignalCount);
    for (int i = 0; i < names.size(); ++i)
        names[i] = QStringLiteral("Signal_%1").arg(i);
    for (const Single &single : Singles)
        names[single.index] = QString::fromLatin1(single.name);
    for (const Run &run : Runs)
        for (int i = 0; i < run.count; ++i)
            names[run.first + i] = QStringLiteral("%1%2").arg(QLatin1String(run.stem)).arg(i + 1);
    return names;
}

const QVector<QString> &names()
{
    // As a function-local static, the table is built on the first call only.
    static const QVector<QString> table = buildNames();
    return table;
}

} // namespace

QString SignalNames::name(int index)
{
    // A negative or too-large index gives a null string.
    return index >= 0 && index < names().size() ? names().at(index) : QString();
}

int SignalNames::index(const QString &name)
{
    // If two indices shared a name, insert would keep the later index.
    static const QHash<QString, int> lookup = [] {
        QHash<QString, int> table;
        for (int i = 0; i < names().size(); ++i)
            table.insert(names().at(i), i);
        return table;
    }();
    return lookup.value(name, -1);
}
