/*
 * Simulates one pack over time. advance turns the current phase of a charge, rest, discharge, rest
 * cycle into a current, integrates it into the state of charge, lets the temperature lag toward a
 * target that rises with the current, and adds to the lifetime counters. snapshot derives cell
 * voltages from an open-circuit curve, the current and fixed per-cell offsets, and sensor
 * temperatures from the pack temperature or a fixed list; accumulate and fillSignals both read the
 * pack through it. All randomness comes from the generator passed to the constructor, which is
 * kept as a plain pointer and used again on every advance.
 */
#include "BatteryPhysics.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

// One knot of the open-circuit curve: state of charge in percent against cell volts.
struct OcvPoint
{
    double soc;
    double volts;
};

// Open-circuit voltage of an LFP cell: steep at both ends, flat between.
constexpr OcvPoint OcvCurve[] = {{0, 2.90},  {5, 3.10},  {10, 3.20}, {20, 3.24}, {40, 3.28},
                                 {60, 3.30}, {80, 3.33}, {90, 3.35}, {95, 3.38}, {100, 3.45}};

constexpr double Pi = 3.14159265358979323846;
// Per cell, so 50 A lifts each cell by 45 mV while charging and a discharge current lowers it the
// same way.
constexpr double CellResistance = 0.0009; // ohm
constexpr double ChargeCurrent = 50.0;    // A, 0.5C
// Charging ends at FullSoc and discharging at EmptySoc; each rest lasts RestSeconds, and the
// discharge load repeats every LoadPeriodSeconds.
constexpr double TaperStartSoc = 90.0;
constexpr double FullSoc = 98.5;
constexpr double EmptySoc = 12.0;
constexpr double RestSeconds = 600.0;
constexpr double LoadPeriodSeconds = 900.0;
constexpr double Ambient = 25.0;
// Time constant of the temperature lag in advance.
constexpr double ThermalSeconds = 1200.0;
constexpr double FastRate = 60.0;       // A, 0.6C
constexpr double LowVoltageMark = 51.0; // V, counted on each crossing
// Upper edges of the temperature bands: upper_bound puts the hottest sensor in band 0 below 0
// degrees, 1 for 0..9, 2 for 10..14, 3 for 15..44, 4 for 45..64 and 5 from 65 on.
constexpr double BandLimits[] = {0, 10, 15, 45, 65};

// Interpolates linearly between knots and clamps to the end voltages outside 0..100; for example,
// 30 % lies between 20 % (3.24 V) and 40 % (3.28 V) and gives 3.26 V.
double openCircuitVolts(double soc)
{
    const int count = int(sizeof(OcvCurve) / sizeof(OcvCurve[0]));
    if (soc <= OcvCurve[0].soc)
        return OcvCurve[0].volts;
    for (int i = 1; i < count; ++i) {
        if (soc <= OcvCurve[i].soc) {
            const OcvPoint &a = OcvCurve[i - 1];
            const OcvPoint &b = OcvCurve[i];
            return a.volts + (b.volts - a.volts) * (soc - a.soc) / (b.soc - a.soc);
        }
    }
    return OcvCurve[count - 1].volts;
}

// Uniform in [low, high), because generateDouble never reaches 1.
double uniform(QRandomGenerator *random, double low, double high)
{
    return low + random->generateDouble() * (high - low);
}

// Ties go to the lowest index, since max_element and min_element return the first extreme.
template <size_t N> int indexOfExtreme(const std::array<int, N> &values, bool highest)
{
    const auto it = highest ? std::max_element(values.begin(), values.end())
                            : std::min_element(values.begin(), values.end());
    return int(it - values.begin());
}

} // namespace

int PackSnapshot::highestCell() const
{
    return indexOfExtreme(cellMv, true);
}
int PackSnapshot::lowestCell() const
{
    return indexOfExtreme(cellMv, false);
}
int PackSnapshot::hottestSensor() const
{
    return indexOfExtreme(temperatures, true);
}
int PackSnapshot::coldestSensor() const
{
    return indexOfExtreme(temperatures, false);
}

// Draws a random start state: charge, health, phase and how far into it, temperature, and the
// fixed cell and sensor offsets.
BatteryPhysics::BatteryPhysics(QRandomGenerator *random) : m_random(random)
{
    m_soc = uniform(random, 20, 90);
    m_soh = uniform(random, 94, 99.5);
    m_phase = random->bounded(2) ? Phase::Charging : Phase::Discharging;
    m_phaseSeconds = uniform(random, 0, LoadPeriodSeconds);
    m_temperature = uniform(random, 24, 30);
    for (double &offset : m_cellOffsetMv)
        offset = uniform(random, -6, 6);
    // One strong and one weak cell make the extremes stand out.
    m_cellOffsetMv[size_t(random->bounded(8))] += 14;
    // The strong cell comes from 0..7 and the weak one from 8..15, so they are never the same
    // cell.
    m_cellOffsetMv[size_t(8 + random->bounded(8))] -= 12;
    for (double &offset : m_sensorOffset)
        offset = uniform(random, -1.5, 2.5);
    // A few years of service behind it.
    const double cycles = uniform(random, 120, 260);
    // With 200 cycles this gives 20400 Ah charged, 20000 Ah discharged and 1.024e9 mWh discharged;
    // charged energy counts at 1.04 times rated voltage.
    m_chargedAh = cycles * RatedCapacityAh * 1.02;
    m_dischargedAh = cycles * RatedCapacityAh;
    m_dischargedMwh = m_dischargedAh * RatedVoltage * 1000.0;
    m_throughputMwh = m_dischargedMwh + m_chargedAh * RatedVoltage * 1000.0 * 1.04;
    m_overVoltageCount = random->bounded(4);
    // One under-voltage event per 20 cycles, so 200 cycles give 10.
    m_underVoltageCount = int(cycles / 20);
    m_chargeRelayProtections = random->bounded(3);
    m_dischargeRelayProtections = random->bounded(5);
    m_bandHours = {uniform(random, 0, 12),    uniform(random, 20, 80), uniform(random, 40, 120),
                   uniform(random, 300, 520), uniform(random, 5, 40),  0};
    m_fastChargeHours = uniform(random, 0, 3);
    m_fastDischargeHours = uniform(random, 10, 60);
}

// Non-positive steps change nothing. A blocked relay path forces the current to exactly 0, with no
// noise. The charge then stays put, so a Charging or Discharging phase cannot end, while phase
// time still runs.
void BatteryPhysics::advance(qint64 ms, bool chargePath, bool dischargePath)
{
    if (ms <= 0)
        return;
    const double seconds = double(ms) / 1000.0;
    const double hours = seconds / 3600.0;
    m_phaseSeconds += seconds;
    double current = targetCurrent();
    if ((current > 0 && !chargePath) || (current < 0 && !dischargePath))
        current = 0;
    if (current != 0)
        current += uniform(m_random, -0.2, 0.2);
    m_current = current;
    // Percent of the aged capacity: 1000 ms at 50 A with 98 Ah adds 50/3600/98*100, about 0.014 %.
    m_soc = std::clamp(m_soc + current * hours / capacityAh() * 100.0, 0.0, 100.0);
    const double target = Ambient + std::abs(current) * 0.1;
    // First-order lag toward 25 degrees plus 0.1 per amp, so 30 degrees at 50 A; a step of
    // ThermalSeconds or longer jumps straight to the target.
    m_temperature += (target - m_temperature) * std::min(1.0, seconds / ThermalSeconds);
    // Fresh per-cell noise of -1, 0 or +1 mV on each step.
    for (int &noise : m_cellNoiseMv)
        noise = m_random->bounded(3) - 1;
    // Runs after the current and charge are updated, so its snapshot reflects this step; the phase
    // check comes last, so a new phase takes effect on the next step.
    accumulate(hours);
    if ((m_phase == Phase::Charging && m_soc >= FullSoc) ||
        (m_phase == Phase::Discharging && m_soc <= EmptySoc) ||
        ((m_phase == Phase::RestFull || m_phase == Phase::RestEmpty) && m_phaseSeconds >= RestSeconds))
        nextPhase();
}

// Charging holds 50 A up to 90 % and then tapers linearly toward 100 % with a 2 A floor (95 %
// gives 25 A, 98.5 % gives 7.5 A). Discharging swings between 20 and 70 A over LoadPeriodSeconds.
double BatteryPhysics::targetCurrent() const
{
    switch (m_phase) {
    case Phase::Charging:
        if (m_soc < TaperStartSoc)
            return ChargeCurrent;
        return std::max(2.0, ChargeCurrent * (100.0 - m_soc) / (100.0 - TaperStartSoc));
    case Phase::Discharging:
        return -(45.0 + 25.0 * std::sin(2.0 * Pi * m_phaseSeconds / LoadPeriodSeconds));
    case Phase::RestFull:
    case Phase::RestEmpty:
        break;
    }
    return 0;
}

// Each call moves one step around the cycle and restarts the phase clock.
void BatteryPhysics::nextPhase()
{
    switch (m_phase) {
    case Phase::Charging:
        m_phase = Phase::RestFull;
        break;
    case Phase::RestFull:
        m_phase = Phase::Discharging;
        break;
    case Phase::Discharging:
        m_phase = Phase::RestEmpty;
        break;
    case Phase::RestEmpty:
        m_phase = Phase::Charging;
        break;
    }
    m_phaseSeconds = 0;
}

void BatteryPhysics::accumulate(double hours)
{
    const PackSnapshot now = snapshot();
    // 51 V at -50 A for one hour adds 2,550,000 mWh; zero current takes the discharge branch but
    // adds nothing.
    const double energyMwh = std::abs(now.voltage * m_current) * hours * 1000.0;
    m_throughputMwh += energyMwh;
    if (m_current > 0) {
        m_chargedAh += m_current * hours;
    } else {
        m_dischargedAh -= m_current * hours;
        m_dischargedMwh += energyMwh;
    }
    const int hottest = now.temperatures[size_t(now.hottestSensor())];
    // For a hottest sensor at 30 degrees, the first limit above 30 is 45 at index 3, so the hours
    // go to band 3.
    const int band =
        int(std::upper_bound(std::begin(BandLimits), std::end(BandLimits), hottest) - std::begin(BandLimits));
    m_bandHours[size_t(band)] += hours;
    // Fast hours count only beyond 60 A either way; the discharge load passes that near the peak
    // of its swing.
    if (m_current > FastRate)
        m_fastChargeHours += hours;
    if (m_current < -FastRate)
        m_fastDischargeHours += hours;
    // Counted once per crossing below 51 V, not for every step spent below it.
    const bool below = now.voltage < LowVoltageMark;
    if (below && !m_belowLowVoltage)
        ++m_underVoltageCount;
    m_belowLowVoltage = below;
}

int BatteryPhysics::cellMv(int cell) const
{
    // Charging lifts and discharging sags the cell voltage: 30 % at 50 A gives 3.26 + 0.045 V,
    // which is 3305 mV before the cell's offset and noise.
    const double volts = openCircuitVolts(m_soc) + m_current * CellResistance;
    return int(std::lround(volts * 1000.0 + m_cellOffsetMv[size_t(cell)])) + m_cellNoiseMv[size_t(cell)];
}

PackSnapshot BatteryPhysics::snapshot() const
{
    PackSnapshot s;
    int totalMv = 0;
    for (int cell = 0; cell < PackSnapshot::CellCount; ++cell) {
        s.cellMv[size_t(cell)] = cellMv(cell);
        totalMv += s.cellMv[size_t(cell)];
    }
    for (int sensor = 0; sensor < PackSnapshot::SensorCount; ++sensor)
        s.temperatures[size_t(sensor)] =
            m_fixedTemperatures.isEmpty() ? int(std::lround(m_temperature + m_sensorOffset[size_t(sensor)]))
                                          : m_fixedTemperatures.at(sensor % m_fixedTemperatures.size());
    // Pack voltage is the sum of the rounded cell millivolts; relays stay zero in this snapshot.
    s.voltage = totalMv / 1000.0;
    s.current = m_current;
    s.soc = m_soc;
    s.soh = m_soh;
    s.remainingAh = capacityAh() * m_soc / 100.0;
    return s;
}

// Writes by fixed index, so the vector must hold at least 130 entries (the last cell goes to 129);
// other entries keep their values. Sensor and cell numbers are written 1-based.
void BatteryPhysics::fillSignals(QVector<double> *values) const
{
    QVector<double> &v = *values;
    const PackSnapshot s = snapshot();
    v[0] = s.voltage;
    v[1] = s.current;
    v[2] = s.soc;
    v[3] = s.soh;
    v[4] = s.soc;
    // 1 while charging above 0.5 A, 2 while discharging beyond 0.5 A, 0 in between.
    v[5] = s.current > 0.5 ? 1 : (s.current < -0.5 ? 2 : 0);
    v[63] = s.remainingAh;
    const int hottest = s.hottestSensor();
    const int coldest = s.coldestSensor();
    v[64] = s.temperatures[size_t(hottest)];
    v[65] = hottest + 1;
    v[66] = s.temperatures[size_t(coldest)];
    v[67] = coldest + 1;
    // Taken from the pack temperature, so fixed sensor temperatures do not change it.
    v[68] = std::lround(m_temperature + 3);
    const int highest = s.highestCell();
    const int lowest = s.lowestCell();
    v[69] = s.cellMv[size_t(highest)] / 1000.0;
    v[70] = highest + 1;
    v[71] = s.cellMv[size_t(lowest)] / 1000.0;
    v[72] = lowest + 1;
    v[73] = (s.cellMv[size_t(highest)] - s.cellMv[size_t(lowest)]) / 1000.0;
    v[74] = RatedVoltage;
    v[75] = RatedCapacityAh;
    v[76] = PackSnapshot::CellCount;
    v[77] = PackSnapshot::SensorCount;
    // Whole cycles as discharged Ah over rated capacity: 20000 Ah give 200.
    v[85] = std::floor(m_dischargedAh / RatedCapacityAh);
    v[86] = m_chargedAh;
    v[87] = m_dischargedAh;
    // 32-bit counters wrap like the battery's own.
    v[92] = std::fmod(m_dischargedMwh, 4294967296.0);
    v[93] = std::fmod(m_throughputMwh, 4294967296.0);
    v[94] = m_overVoltageCount;
    v[95] = m_underVoltageCount;
    v[96] = m_chargeRelayProtections;
    v[97] = m_dischargeRelayProtections;
    for (int band = 0; band < 6; ++band)
        v[98 + band] = m_bandHours[size_t(band)];
    v[104] = m_fastChargeHours;
    v[105] = m_fastDischargeHours;
    for (int sensor = 0; sensor < PackSnapshot::SensorCount; ++sensor)
        v[106 + sensor] = s.temperatures[size_t(sensor)];
    for (int cell = 0; cell < PackSnapshot::CellCount; ++cell)
        v[114 + cell] = s.cellMv[size_t(cell)] / 1000.0;
}

void BatteryPhysics::countRelayProtection(bool charging)
{
    if (charging)
        ++m_chargeRelayProtections;
    else
        ++m_dischargeRelayProtections;
}

// Only the Ah and energy totals reset. Event counts and band and fast hours stay, while the cycle
// count derived from discharged Ah drops to 0.
void BatteryPhysics::clearEnergy()
{
    m_chargedAh = 0;
    m_dischargedAh = 0;
    m_dischargedMwh = 0;
    m_throughputMwh = 0;
}
