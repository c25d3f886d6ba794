#pragma once

#include <QString>
#include <QVector>

// Faults of the simulated boot loaders: no answer, or a negative one, at a
// named step, optionally only for one package or line (counted from 0).
// Steps: boot, inquire, erase, data, finish (record upgrade over CAN),
// boot, prepare, package, check (image upgrade over CAN and serial upgrade).
class UpgradeFaults
{
public:
    enum class Action
    {
        Answer,
        Mute,
        Refuse,
    };

    // spec is "STEP" or "STEP:N"; false with a message for an unknown step.
    bool add(Action action, const QString &spec, QString *error);
    Action action(const QString &step, int index = -1) const;
    bool isEmpty() const { return m_rules.isEmpty(); }
    QString summary() const;

private:
    struct Rule
    {
        Action action;
        QString step;
        int index; // -1: every one
    };
    QVector<Rule> m_rules;
};
