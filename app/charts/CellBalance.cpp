/*
 * Reads one battery's cell voltages and sensor temperatures from the signal store, at consecutive
 * signal numbers starting from fixed first signals. It records the index of the highest and lowest
 * entry in each array. The two differences are then computed from those stored indexes.
 */
#include "charts/CellBalance.h"

#include "can/AbstractSignalValue.h"

#include <algorithm>
#include <cmath>

namespace {
template <typename Array> int indexOfMax(const Array &values)
{
    // max_element and min_element return the first of equal values, so ties pick the lowest index.
    return int(std::max_element(values.begin(), values.end()) - values.begin());
}
template <typename Array> int indexOfMin(const Array &values)
{
    return int(std::min_element(values.begin(), values.end()) - values.begin());
}
} // namespace

CellBalance CellBalance::of(const AbstractSignalValue &values, quint32 devId)
{
    CellBalance balance;
    for (int cell = 0; cell < CellCount; ++cell)
        balance.cellVolts[size_t(cell)] = double(values.value(devId, FirstCellSignal + cell).toFloat());
    for (int sensor = 0; sensor < SensorCount; ++sensor)
        balance.temperatures[size_t(sensor)] = values.value(devId, FirstSensorSignal + sensor).toInt();
    balance.highestCell = indexOfMax(balance.cellVolts);
    balance.lowestCell = indexOfMin(balance.cellVolts);
    balance.hottestSensor = indexOfMax(balance.temperatures);
    balance.coldestSensor = indexOfMin(balance.temperatures);
    return balance;
}

int CellBalance::cellDifferenceMv() const
{
    // Each side is rounded to whole millivolts before subtracting. For example, 3.3004 V and
    // 3.2996 V both round to 3300, so the difference is 0.
    const auto mv = [](double volts) { return std::lround(volts * 1000); };
    return int(mv(cellVolts[size_t(highestCell)]) - mv(cellVolts[size_t(lowestCell)]));
}

int CellBalance::temperatureDifference() const
{
    return temperatures[size_t(hottestSensor)] - temperatures[size_t(coldestSensor)];
}
