/*
 * Shoots the charts page of a main window: choose sets the curves and a 60 s time window ahead of
 * time, and shoot shows the window at 1641 × 973, opens the charts page, waits and grabs it, then
 * switches to one battery's cell-balance view and grabs again. A failed write is printed and makes
 * shoot return false.
 */
#include "ChartShots.h"

#include "ui/MainWidger.h"
#include "ui/UiCharts.h"
#include "ui/UiMainLeft.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QStackedWidget>
#include <QTextStream>

namespace {
const QSize Size(1641, 973);
const int WindowSeconds = 60;
// Pack voltage of batteries 0 and 1 on the first plot, the current of
// battery 2 and the highest cell voltage of battery 3 below.
const QVector<ChartCurve> Curves = {{0, 0, 0}, {1, 0, 0}, {2, 1, 1}, {3, 69, 2}};

UiCharts *chartsOf(MainWidger &window)
{
    return qobject_cast<UiCharts *>(window.stack()->widget(MainWidger::Charts));
}

// Waits a wall-clock time while the event loop runs, so the charts update and repaint; each pass
// of the loop is capped at 50 ms.
void settle(int milliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}
} // namespace

ChartShots::ChartShots(const QString &language, const QDir &outputDir)
    : mLanguage(language), mOutputDir(outputDir)
{
}

void ChartShots::choose(MainWidger &window)
{
    UiCharts *charts = chartsOf(window);
    charts->setCurves(Curves);
    charts->setWindowSeconds(WindowSeconds);
}

bool ChartShots::save(QWidget &widget, const QString &name) const
{
    const QString path = mOutputDir.filePath(QStringLiteral("%1-%2").arg(mLanguage, name));
    const bool saved = widget.grab().save(path);
    QTextStream(stdout) << (saved ? "wrote " : "could not write ") << path << Qt::endl;
    return saved;
}

bool ChartShots::shoot(MainWidger &window, uint devId)
{
    window.show();
    window.resize(Size);
    window.left()->OnClickButton(UiMainLeft::Charts);
    settle(1500);
    bool ok = save(window, QStringLiteral("1641x973-charts.png"));
    UiCharts *charts = chartsOf(window);
    charts->Slot_ShowMonitorData(devId);
    charts->showCellBalance();
    settle(1500);
    // save comes before && ok, so the second picture is written even when the first one failed.
    ok = save(window, QStringLiteral("1641x973-cell-balance.png")) && ok;
    return ok;
}
