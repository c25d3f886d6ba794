/*
 * Parses the subcommands' own options: durations in seconds, one or several battery IDs, and
 * required values. Each reports the first unusable value through error.
 */
#include "CliArguments.h"

#include "can/CanService.h"

#include <QCommandLineParser>
#include <limits>

namespace CliArguments {

namespace {

// 366 days. In milliseconds this exceeds INT_MAX, so seconds clamps its result.
constexpr double MaxSeconds = 366.0 * 24 * 3600;

bool batteryId(const QString &text, int *id, QString *error)
{
    bool ok = false;
    // Base 10 only, so 0x1 is refused here, unlike the bus options.
    const int value = text.toInt(&ok, 10);
    if (!ok || value < 0 || value >= CanService::SlaveCount) {
        *error = QStringLiteral("a battery ID is a number from 0 to 27, not \"%1\"").arg(text);
        return false;
    }
    *id = value;
    return true;
}

} // namespace

bool seconds(const QCommandLineParser &parser, const QString &option, int *ms, QString *error)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    if (!ok || value <= 0 || value > MaxSeconds) {
        *error = QStringLiteral("--%1 takes seconds above 0, not \"%2\"").arg(option, parser.value(option));
        return false;
    }
    *ms = int(qMin(value * 1000, double(std::numeric_limits<int>::max())));
    return true;
}

bool battery(const QCommandLineParser &parser, int *id, QString *error)
{
    const QStringList values = parser.values(QStringLiteral("battery"));
    if (values.size() != 1) {
        *error = values.isEmpty() ? QStringLiteral("--battery N is required")
                                  : QStringLiteral("this command takes one --battery");
        return false;
    }
    return batteryId(values.first(), id, error);
}

bool batteries(const QCommandLineParser &parser, QList<int> *ids, QString *error)
{
    for (const QString &value : parser.values(QStringLiteral("battery"))) {
        // Values may be lists: --battery 3,5 --battery 5 gives [3, 5] in order of first
        // appearance. Empty parts, as in 3,,4, are skipped, and blanks around an ID are trimmed.
        for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            int id = 0;
            // On a bad ID, ids keeps the IDs added before it.
            if (!batteryId(part.trimmed(), &id, error))
                return false;
            if (!ids->contains(id))
                ids->append(id);
        }
    }
    return true;
}

bool required(const QCommandLineParser &parser, const QString &option, QString *value, QString *error)
{
    // An option given with an empty value counts as missing.
    if (!parser.isSet(option) || parser.value(option).isEmpty()) {
        *error = QStringLiteral("--%1 is required").arg(option);
        return false;
    }
    *value = parser.value(option);
    return true;
}

} // namespace CliArguments
