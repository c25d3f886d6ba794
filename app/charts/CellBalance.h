#pragma once

#include <QtGlobal>

#include <array>

class AbstractSignalValue;

// The spread of one battery's 16 shown cells and 8 temperature sensors, as
// the base page reads them: cells in volts (3 decimals), temperatures in
// whole degrees.
struct CellBalance
{
    static constexpr int CellCount = 16;
    static constexpr int SensorCount = 8;
    static constexpr int FirstCellSignal = 114;
    static constexpr int FirstSensorSignal = 106;

    std::array<double, CellCount> cellVolts{};
    std::array<int, SensorCount> temperatures{};
    int highestCell = 0; // index of the first highest cell
    int lowestCell = 0;
    int hottestSensor = 0;
    int coldestSensor = 0;

    static CellBalance of(const AbstractSignalValue &values, quint32 devId);

    // Highest minus lowest cell in whole millivolts.
    int cellDifferenceMv() const;
    int temperatureDifference() const;
};
