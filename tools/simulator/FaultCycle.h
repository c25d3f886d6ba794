#pragma once

#include <QVector>
#include <QtGlobal>

class QRandomGenerator;

// One fault the battery can raise: a level signal (1 alarm, 2 protection)
// with the history event codes of both levels, or a flag signal with one code.
struct FaultKind
{
    int signal;
    quint8 alarmCode;
    quint8 protectionCode; // 0 for flags
};

// Lets alarms, protections and error flags come and go: after a quiet spell
// one fault becomes active for a while, then clears again.
class FaultCycle
{
public:
    explicit FaultCycle(QRandomGenerator *random);

    static const QVector<FaultKind> &kinds();

    // Returns true when a fault has just become active.
    bool advance(qint64 ms);
    // Makes kinds()[kind] active at the given level right away (for tests and
    // for the history the battery starts with).
    void raise(int kind, int level);
    bool isActive() const { return m_active >= 0; }
    const FaultKind &activeKind() const;
    int level() const { return m_level; }
    quint8 eventCode() const;
    // Sets the active fault's signal in values; leaves all others alone.
    void apply(QVector<double> *values) const;
    int randomKind() const;
    int randomLevel(int kind) const;

private:
    QRandomGenerator *m_random;
    int m_active = -1;
    int m_level = 0;
    qint64 m_remainingMs = 0;
};
