#pragma once

#include "AppConfig.h"

#include <QString>
#include <QVector>

// One chosen curve: a signal of a battery on one of the stacked plots.
struct ChartCurve
{
    quint8 battery;
    int signal;
    int plot; // 0..3

    bool operator==(const ChartCurve &other) const
    {
        return battery == other.battery && signal == other.signal && plot == other.plot;
    }
};

// The chart choices kept in config.txt: "chartCurves" holds the curves as
// battery/signal/plot triples joined by ";" ("none" for no curve) and
// "chartWindow" the shown span in seconds, one of the offered windows. A
// missing or damaged key reads as its default, which is written back like
// every other key of the file.
class ChartSettings
{
public:
    static constexpr int MaxCurves = 8;
    static constexpr int MaxPlots = 4;
    static constexpr int DefaultWindowSeconds = 600;
    static const QVector<int> &windowChoices(); // 1 min, 10 min, 1 h, 8 h, 24 h
    static const QVector<ChartCurve> &defaultCurves();

    explicit ChartSettings(const AppConfig &config);

    QVector<ChartCurve> curves() const;
    int windowSeconds() const;
    void setCurves(const QVector<ChartCurve> &curves) const;
    void setWindowSeconds(int seconds) const;

    // False for a text that is not a valid list (too many curves, a number
    // out of range, the same signal of a battery twice, anything else).
    static bool parseCurves(const QString &text, QVector<ChartCurve> *curves);
    static QString formatCurves(const QVector<ChartCurve> &curves);

private:
    AppConfig mConfig;
};
