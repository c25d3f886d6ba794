/*
 * Reads and writes the chart's curve list and time window as text keys through AppConfig. Each
 * read passes AppConfig a validator and the default as formatted text, then converts the text it
 * gets back. Parsing and formatting are inverse forms of the same battery/signal/plot syntax.
 */
#include "charts/ChartSettings.h"

#include "can/SignalCatalogue.h"
#include "can/SignalValues.h"

#include <QStringList>

namespace {
const QString CurvesKey = QStringLiteral("chartCurves");
const QString WindowKey = QStringLiteral("chartWindow");
const QString NoCurve = QStringLiteral("none");

// A decimal number in 0..limit - 1, nothing else (no sign, no blanks).
bool parseIndex(const QString &text, int limit, int *value)
{
    // Signs and blanks fail here. An empty text passes this loop, but toInt then fails, so it is
    // rejected too.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    *value = text.toInt(&ok);
    // The limit is exclusive. Leading zeros are accepted, so "007" gives 7.
    return ok && *value < limit;
}
} // namespace

const QVector<int> &ChartSettings::windowChoices()
{
    // The values are in seconds.
    static const QVector<int> choices = {60, 600, 3600, 8 * 3600, 24 * 3600};
    return choices;
}

const QVector<ChartCurve> &ChartSettings::defaultCurves()
{
    // Pack voltage and current of the first battery, one plot each.
    static const QVector<ChartCurve> curves = {{0, 0, 0}, {0, 1, 1}};
    return curves;
}

ChartSettings::ChartSettings(const AppConfig &config) : mConfig(config) {}

QVector<ChartCurve> ChartSettings::curves() const
{
    QVector<ChartCurve> curves;
    // The validator passes nullptr, so it only checks the text. The default is built with
    // formatCurves, so it always parses.
    const QString text = mConfig.readKey(
        CurvesKey, [](const QString &value) { return parseCurves(value, nullptr); },
        formatCurves(defaultCurves()));
    // This second parse fills the list from the text the validator accepted.
    parseCurves(text, &curves);
    return curves;
}

int ChartSettings::windowSeconds() const
{
    const QString text = mConfig.readKey(
        WindowKey,
        [](const QString &value) {
            int seconds = 0;
            // The upper bound keeps toInt in range. Membership then limits the value to the
            // offered windows.
            return parseIndex(value, 24 * 3600 + 1, &seconds) && windowChoices().contains(seconds);
        },
        QString::number(DefaultWindowSeconds));
    // The text has already passed the validator, so toInt converts it as is.
    return text.toInt();
}

void ChartSettings::setCurves(const QVector<ChartCurve> &curves) const
{
    // Nothing is checked on writing. The next read validates what was stored.
    mConfig.writeKey(CurvesKey, formatCurves(curves));
}

void ChartSettings::setWindowSeconds(int seconds) const
{
    mConfig.writeKey(WindowKey, QString::number(seconds));
}

bool ChartSettings::parseCurves(const QString &text, QVector<ChartCurve> *curves)
{
    QVector<ChartCurve> parsed;
    // Only the literal "none" means an empty list. An empty string splits into one empty item and
    // fails below.
    if (text != NoCurve) {
        const QStringList items = text.split(QLatin1Char(';'));
        // Lists longer than MaxCurves are rejected before any item is parsed.
        if (items.size() > MaxCurves)
            return false;
        for (const QString &item : items) {
            const QStringList parts = item.split(QLatin1Char('/'));
            int battery = 0;
            int signal = 0;
            int plot = 0;
            // Each item needs exactly three fields: "0/1/1" is battery 0, signal 1, plot 1, while
            // "0/1" fails.
            if (parts.size() != 3 || !parseIndex(parts[0], int(SignalValues::DeviceCount), &battery) ||
                !parseIndex(parts[1], SignalCatalogue::SignalCount, &signal) ||
                !parseIndex(parts[2], MaxPlots, &plot))
                return false;
            // The same battery and signal on two different plots still counts as a duplicate.
            for (const ChartCurve &curve : parsed) {
                if (curve.battery == battery && curve.signal == signal)
                    return false;
            }
            parsed.append({quint8(battery), signal, plot});
        }
    }
    // With a null curves pointer the call only validates. On failure the output list is never
    // touched.
    if (curves != nullptr)
        *curves = parsed;
    return true;
}

QString ChartSettings::formatCurves(const QVector<ChartCurve> &curves)
{
    // An empty list becomes "none" so that it reads back as empty.
    if (curves.isEmpty())
        return NoCurve;
    QStringList items;
    for (const ChartCurve &curve : curves)
        items << QStringLiteral("%1/%2/%3").arg(curve.battery).arg(curve.signal).arg(curve.plot);
    return items.join(QLatin1Char(';'));
}
