/*
 * Parses fault specs into an ordered list of rules, says which fault applies to a boot loader step
 * and index, and describes the rules for the startup line. Until add() succeeds, action() answers
 * Answer for every step.
 */
#include "UpgradeFaults.h"

#include <QStringList>

namespace {

const QStringList &steps()
{
    static const QStringList names = {"boot",   "inquire", "erase",   "data",
                                      "finish", "prepare", "package", "check"};
    return names;
}

} // namespace

bool UpgradeFaults::add(Action action, const QString &spec, QString *error)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    // A spec such as "erase:2:x" splits into three parts and fails; an empty spec splits into one
    // empty part, which is not a step name.
    bool ok = parts.size() <= 2 && steps().contains(parts.first());
    int index = -1;
    if (ok && parts.size() == 2) {
        index = parts.at(1).toInt(&ok);
        // A negative N is refused, since index -1 is what marks a rule for every index.
        ok = ok && index >= 0;
    }
    if (!ok) {
        *error = QStringLiteral("not a boot loader step: \"%1\" (one of %2, optionally :N)")
                     .arg(spec, steps().join(QLatin1Char(' ')));
        return false;
    }
    m_rules.append({action, parts.first(), index});
    return true;
}

UpgradeFaults::Action UpgradeFaults::action(const QString &step, int index) const
{
    // The first matching rule wins: with "mute erase:2" added before "refuse erase", erase index 2
    // gets no answer and every other erase is refused.
    for (const Rule &rule : m_rules) {
        if (rule.step == step && (rule.index < 0 || rule.index == index))
            return rule.action;
    }
    return Action::Answer;
}

QString UpgradeFaults::summary() const
{
    QStringList parts;
    for (const Rule &rule : m_rules) {
        parts << QStringLiteral("%1 at %2%3")
                     .arg(rule.action == Action::Mute ? "no answer" : "refusal", rule.step,
                          rule.index < 0 ? QString() : QStringLiteral(":%1").arg(rule.index));
    }
    return parts.join(QStringLiteral(", "));
}
