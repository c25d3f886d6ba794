#pragma once

#include <QVector>
#include <QtGlobal>

#include <array>

class QRandomGenerator;

// What a history event records of the pack at the moment of a fault.
struct PackSnapshot
{
    static constexpr int CellCount = 16;
    static constexpr int SensorCount = 8;

    double voltage = 0;     // V
    double current = 0;     // A, positive while charging
    double remainingAh = 0; // Ah
    double soc = 0;         // %
    double soh = 0;         // %
    std::array<int, CellCount> cellMv{};
    std::array<int, SensorCount> temperatures{}; // degrees Celsius
    // Pre-charge, charge, discharge and main relay, 1 = closed.
    std::array<quint8, 4> relays{};

    int highestCell() const; // index of the highest cell voltage
    int lowestCell() const;
    int hottestSensor() const;
    int coldestSensor() const;
};

// A 16-cell LFP pack of about 51.2 V and 100 Ah going through a slow cycle:
// constant-current charge tapering near full, rest, a varying discharge load,
// rest. Cell voltages follow the charge with a fixed spread; temperatures
// follow the current. Lifetime counters accumulate as the pack works.
class BatteryPhysics
{
public:
    static constexpr double RatedCapacityAh = 100.0;
    static constexpr double RatedVoltage = 51.2;

    explicit BatteryPhysics(QRandomGenerator *random);

    // chargePath and dischargePath tell whether the relays let current flow.
    void advance(qint64 ms, bool chargePath, bool dischargePath);
    PackSnapshot snapshot() const;
    // Writes every signal the pack model owns (measurements and counters).
    void fillSignals(QVector<double> *values) const;

    double current() const { return m_current; }
    double soc() const { return m_soc; }
    double energyThroughputMwh() const { return m_throughputMwh; }
    void countRelayProtection(bool charging);
    void countOverVoltage() { ++m_overVoltageCount; }
    // Clears the energy and charge history (the BMS command 0xD2).
    void clearEnergy();
    // Holds the sensors at these temperatures, the list repeated over the
    // sensors; an empty list lets them follow the current again.
    void fixTemperatures(const QVector<int> &celsius) { m_fixedTemperatures = celsius; }

private:
    enum class Phase
    {
        Charging,
        RestFull,
        Discharging,
        RestEmpty
    };

    double targetCurrent() const;
    void nextPhase();
    void accumulate(double hours);
    int cellMv(int cell) const;
    double capacityAh() const { return RatedCapacityAh * m_soh / 100.0; }

    QRandomGenerator *m_random;
    Phase m_phase = Phase::Charging;
    double m_phaseSeconds = 0;
    double m_soc = 50;
    double m_soh = 98;
    double m_current = 0;
    double m_temperature = 25;
    QVector<int> m_fixedTemperatures;
    std::array<double, PackSnapshot::CellCount> m_cellOffsetMv{};
    std::array<int, PackSnapshot::CellCount> m_cellNoiseMv{};
    std::array<double, PackSnapshot::SensorCount> m_sensorOffset{};
    bool m_belowLowVoltage = false;
    // Lifetime counters.
    double m_chargedAh = 0;
    double m_dischargedAh = 0;
    double m_dischargedMwh = 0;
    double m_throughputMwh = 0;
    int m_overVoltageCount = 0;
    int m_underVoltageCount = 0;
    int m_chargeRelayProtections = 0;
    int m_dischargeRelayProtections = 0;
    std::array<double, 6> m_bandHours{}; // -20..0, 0..10, 10..15, 15..45, 45..65, above 65 degrees
    double m_fastChargeHours = 0;
    double m_fastDischargeHours = 0;
};
