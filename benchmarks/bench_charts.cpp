// The CHARTS page at its heaviest: 28 simulated batteries on the bus, 8
// curves, each ring holding 24 h of one-second samples. Prints, in one run:
// the time of a full redraw of the 24 h window (median and maximum), the
// memory of the rings, and the CPU of the whole program while the base page
// is shown and while the CHARTS page is shown. Run by hand:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_charts [SECONDS]
//
// The day is replayed into the program's catalogue before the bus opens,
// with the history's clock moved a second per broadcast, ending at the
// wall clock; then orvalix-sim (../bin) broadcasts every second on a
// private virtual bus reached through busbridge, and each page is shown
// for SECONDS (default 60) of CPU measurement.
#include "BenchmarkSupport.h"
#include "FrameBatches.h"
#include "ProgramRun.h"
#include "SimulatedBattery.h"
#include "can/SignalValues.h"
#include "charts/MinMaxDecimator.h"
#include "charts/SignalHistory.h"
#include "ui/MainWidger.h"
#include "ui/UiChartPlots.h"
#include "ui/UiCharts.h"
#include "ui/UiMainLeft.h"

#include <qwt_plot.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace BenchmarkSupport;

namespace {
const int Batteries = 28;
const int Day = 24 * 3600;
const int Redraws = 40;
const quint32 PackKey = 0x20080;
const quint32 LifeKey = 0x20A80;

// Pack voltage of batteries 0 to 3 and current of batteries 4 to 7, two per plot.
QVector<ChartCurve> eightCurves()
{
    QVector<ChartCurve> curves;
    for (quint8 battery = 0; battery < 8; ++battery)
        curves.append({battery, battery < 4 ? 0 : 1, battery % 4});
    return curves;
}

// A day of the curves' batteries, a broadcast a second, into the catalogue.
void replayDay(SignalValues *values, SignalHistory *history)
{
    const qint64 end = QDateTime::currentMSecsSinceEpoch();
    qint64 clock = end - qint64(Day) * 1000;
    history->setClock([&clock] { return clock; });
    std::vector<std::unique_ptr<SimulatedBattery>> batteries;
    for (quint8 id = 0; id < 8; ++id)
        batteries.push_back(std::make_unique<SimulatedBattery>(id, id + 1, QDateTime::currentDateTime()));
    for (int second = 0; second < Day; ++second) {
        clock += 1000;
        CanFrameBatch batch;
        for (const auto &battery : batteries) {
            battery->advance(1000);
            for (const QCanBusFrame &frame : battery->broadcast()) {
                const quint32 key = frame.frameId() >> 8;
                if (key != PackKey && key != LifeKey)
                    continue;
                batch << FrameBatches::canFrame(frame);
            }
        }
        values->OnNewCanFrames(batch);
    }
    history->setClock({});
}

// CPU seconds of this process over ms with the given page shown.
double cpuWhileShown(MainWidger *window, int button, int ms)
{
    window->left()->pageButton(button)->click();
    spin(2000);
    const double before = ownCpuSeconds();
    spin(ms);
    return ownCpuSeconds() - before;
}
} // namespace

int main(int argc, char *argv[])
{
    Startup::setApplicationAttributes();
    QApplication app(argc, argv);
    Startup::installFontSubstitutes();
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_charts [SECONDS > 0]\n");
        return 2;
    }
    ProgramRun run(app);
    if (!run.isValid())
        return 1;
    SignalValues *values = SignalValues::instance();
    MainWidger *window = run.window();
    auto *charts = qobject_cast<UiCharts *>(window->stack()->widget(MainWidger::Charts));
    charts->setCurves(eightCurves());
    charts->setWindowSeconds(Day);

    QElapsedTimer replay;
    replay.start();
    replayDay(values, charts->history());
    std::printf("platform %s, window %dx%d; a day of 8 curves replayed in %.1f s\n",
                qPrintable(QGuiApplication::platformName()), window->width(), window->height(),
                replay.elapsed() / 1000.0);
    std::printf("rings: %d curves, %.2f MB (%zu bytes)\n", charts->history()->trackedCount(),
                charts->history()->memoryBytes() / 1e6, charts->history()->memoryBytes());

    window->left()->pageButton(UiMainLeft::Charts)->click();
    spin(1000);
    std::vector<double> redrawMs;
    for (int i = 0; i < Redraws; ++i) {
        QElapsedTimer redraw;
        redraw.start();
        // Thinning and replot, then the painting that the replot asks
        // for (canvases and scales), done at once as the event loop does.
        charts->plots()->redraw();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        redrawMs.push_back(redraw.nsecsElapsed() / 1e6);
    }
    std::sort(redrawMs.begin(), redrawMs.end());
    // The thinning alone, of the same rings over the same range.
    std::vector<double> thinningMs;
    for (int i = 0; i < Redraws; ++i) {
        QElapsedTimer thinning;
        thinning.start();
        for (const ChartCurve &curve : charts->curves())
            MinMaxDecimator::decimate(*charts->history()->ring(curve.battery, curve.signal),
                                      charts->plots()->fromMs(), charts->plots()->toMs(),
                                      charts->plots()->plot(0)->canvas()->width());
        thinningMs.push_back(thinning.nsecsElapsed() / 1e6);
    }
    std::sort(thinningMs.begin(), thinningMs.end());
    std::printf(
        "full redraw of the 24 h window, 8 curves on 4 plots, canvas %d px: median %.2f ms, max %.2f ms "
        "(%d redraws)\n",
        charts->plots()->plot(0)->canvas()->width(), redrawMs[redrawMs.size() / 2], redrawMs.back(), Redraws);
    std::printf("of which thinning the 8 rings to the canvas: median %.2f ms\n",
                thinningMs[thinningMs.size() / 2]);
    std::fflush(stdout);

    if (!run.startSimulator({"--batteries", QString::number(Batteries), "--period", "1000"}))
        return 1;
    run.openBus();
    spin(15000, [values] { return values->knownDeviceIds().size() >= Batteries; });
    std::printf("%d batteries heard\n", int(values->knownDeviceIds().size()));

    const double base = cpuWhileShown(window, UiMainLeft::BaseInfo, seconds * 1000);
    const double chartsCpu = cpuWhileShown(window, UiMainLeft::Charts, seconds * 1000);
    std::printf("CPU of the program over %d s: base page %.2f s (%.1f %%), CHARTS page %.2f s (%.1f %%), "
                "ratio %.2f\n",
                seconds, base, 100 * base / seconds, chartsCpu, 100 * chartsCpu / seconds, chartsCpu / base);
    std::printf("rings after the live run: %.2f MB\n", charts->history()->memoryBytes() / 1e6);
    std::fflush(stdout);
    run.stopSimulator();
    // Destroying the main window ends the process (exit code 0).
    delete window;
    return 0;
}
