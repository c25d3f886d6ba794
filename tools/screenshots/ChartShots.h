#pragma once

#include <QDir>
#include <QString>

class MainWidger;

// Pictures of the CHARTS page: four curves of four simulated batteries
// ("<language>-1641x973-charts.png") and the cell-balance view
// ("<language>-1641x973-cell-balance.png").
class ChartShots
{
public:
    ChartShots(const QString &language, const QDir &outputDir);

    // Chooses the curves before the batteries come, so that the window
    // has filled by the time of the shot.
    static void choose(MainWidger &window);
    bool shoot(MainWidger &window, uint devId);

private:
    bool save(QWidget &widget, const QString &name) const;

    QString mLanguage;
    QDir mOutputDir;
};
