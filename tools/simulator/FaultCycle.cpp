#include "FaultCycle.h"

#include <QRandomGenerator>

namespace {

constexpr int QuietMinMs = 45000;
constexpr int QuietMaxMs = 240000;
constexpr int ActiveMinMs = 10000;
constexpr int ActiveMaxMs = 60000;
constexpr int FirstFaultMinMs = 20000;
constexpr int FirstFaultMaxMs = 120000;
constexpr int ProtectionPercent = 30;
constexpr int FlagPercent = 20;

QVector<FaultKind> buildKinds()
{
    return {
        {7, 11, 61},  // charge over-current
        {8, 12, 62},  // discharge over-current
        {9, 6, 56},   // charge high temperature
        {10, 7, 57},  // discharge high temperature
        {11, 8, 58},  // charge low temperature
        {12, 9, 59},  // discharge low temperature
        {13, 5, 55},  // cell voltage difference
        {14, 10, 60}, // temperature difference
        {16, 1, 51},  // cell over-voltage
        {17, 2, 52},  // cell under-voltage
        {22, 3, 53},  // pack over-voltage
        {23, 4, 54},  // pack under-voltage
        {27, 101, 0}, // AFE over-voltage
        {28, 102, 0}, // AFE under-voltage
        {34, 108, 0}, // duplicate address
        {35, 109, 0}, // internal CAN communication
        {36, 110, 0}, // external CAN communication
        {37, 111, 0}, // RS485 communication
        {38, 114, 0}, // AFE communication
        {40, 112, 0}, // voltage detection
        {41, 113, 0}, // temperature detection
        {42, 112, 0}, // cell voltage wire break
        {43, 113, 0}, // temperature wire break
    };
}

} // namespace

FaultCycle::FaultCycle(QRandomGenerator *random)
    : m_random(random), m_remainingMs(random->bounded(FirstFaultMinMs, FirstFaultMaxMs))
{
}

const QVector<FaultKind> &FaultCycle::kinds()
{
    static const QVector<FaultKind> table = buildKinds();
    return table;
}

bool FaultCycle::advance(qint64 ms)
{
    m_remainingMs -= ms;
    if (m_remainingMs > 0)
        return false;
    if (isActive()) {
        m_active = -1;
        m_level = 0;
        m_remainingMs = m_random->bounded(QuietMinMs, QuietMaxMs);
        return false;
    }
    const int kind = randomKind();
    raise(kind, randomLevel(kind));
    return true;
}

void FaultCycle::raise(int kind, int level)
{
    m_active = kind;
    m_level = level;
    m_remainingMs = m_random->bounded(ActiveMinMs, ActiveMaxMs);
}

int FaultCycle::randomKind() const
{
    QVector<int> candidates;
    const bool flag = int(m_random->bounded(100)) < FlagPercent;
    for (int i = 0; i < kinds().size(); ++i) {
        if ((kinds().at(i).protectionCode == 0) == flag)
            candidates.append(i);
    }
    return candidates.at(int(m_random->bounded(candidates.size())));
}

int FaultCycle::randomLevel(int kind) const
{
    if (kinds().at(kind).protectionCode == 0)
        return 1;
    return int(m_random->bounded(100)) < ProtectionPercent ? 2 : 1;
}

const FaultKind &FaultCycle::activeKind() const
{
    return kinds().at(m_active);
}

quint8 FaultCycle::eventCode() const
{
    if (!isActive())
        return 0;
    return m_level == 2 ? activeKind().protectionCode : activeKind().alarmCode;
}

void FaultCycle::apply(QVector<double> *values) const
{
    if (isActive())
        (*values)[activeKind().signal] = m_level;
}
