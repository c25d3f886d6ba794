// A long run of the program as a test bench keeps it running: 28 simulated
// batteries broadcasting at the bus's real rate (250 kbit/s, each frame
// taking its time on the wire), a real-time recording of every battery, the
// CHARTS page shown with eight curves over ten minutes, and a READ ALL of
// one battery's parameters every minute. Prints every minute the resident
// memory, the heap in use, the CPU used, the event loop's worst lag and the
// READ ALL's result, and at the end a verdict: memory growth per hour after
// the first minutes (resident, and of the heap in use: the resident set also
// holds freed memory the allocator keeps for reuse), and the READ ALLs that
// lost requests. Run by hand:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" soak [MINUTES]    (default 60)
#include "BenchmarkSupport.h"
#include "ProgramRun.h"
#include "can/SignalValues.h"
#include "charts/ChartSettings.h"
#include "ui/MainWidger.h"
#include "ui/UiCharts.h"
#include "ui/UiMainLeft.h"
#include "ui/UiParameter.h"
#include "ui/UiRealTimeRecording.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace BenchmarkSupport;

namespace {

const int Batteries = 28;
const int Bitrate = 250000;
// The charts over the page's default window. A chart holds the points of
// its window, up to four per pixel column: a window as long as the run
// would read as growth to its end.
const int ChartWindowSeconds = ChartSettings::DefaultWindowSeconds;
// Minutes before memory is taken as settled: rings, caches, the recording
// file's pages and the charts' window fill first.
const int SettleMinutes = ChartWindowSeconds / 60 + 2;

// The longest the event loop kept a 100 ms timer waiting, since last asked.
class LagMeter
{
public:
    LagMeter()
    {
        mClock.start();
        QObject::connect(&mTimer, &QTimer::timeout,
                         [this] { mWorstMs = std::max(mWorstMs, mClock.restart() - TickMs); });
        mTimer.start(TickMs);
    }
    qint64 takeWorstMs() { return std::exchange(mWorstMs, 0); }

private:
    static constexpr int TickMs = 100;
    QTimer mTimer;
    QElapsedTimer mClock;
    qint64 mWorstMs = 0;
};

QPushButton *buttonNamed(QWidget *page, const QString &text)
{
    for (QPushButton *button : page->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Runs READ ALL of the battery shown; true when every item was read.
bool readAll(UiParameter *parameters)
{
    parameters->OnClickReadAll();
    const auto *button = parameters->findChild<QPushButton *>(QStringLiteral("ParameterReadAll"));
    return button && button->styleSheet().contains(QLatin1String("#00FF00"));
}

} // namespace

int main(int argc, char *argv[])
{
    Startup::setApplicationAttributes();
    QApplication app(argc, argv);
    Startup::installFontSubstitutes();
    const int minutes = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    if (minutes <= SettleMinutes) {
        std::fprintf(stderr, "usage: soak [MINUTES > %d]\n", SettleMinutes);
        return 2;
    }
    ProgramRun run(app);
    if (!run.isValid() || !run.startSimulator({"--batteries", QString::number(Batteries), "--pace-bitrate",
                                               QString::number(Bitrate)}))
        return 1;
    MainWidger *window = run.window();
    run.openBus();
    SignalValues *values = SignalValues::instance();
    spin(20000, [values] { return values->knownDeviceIds().size() >= Batteries; });

    // Eight curves on the four plots: pack voltage and current of eight
    // batteries, over the page's default window.
    auto *charts = window->findChild<UiCharts *>();
    QVector<ChartCurve> curves;
    for (quint8 battery = 0; battery < 8; ++battery)
        curves.append({battery, battery < 4 ? 0 : 1, battery % 4});
    charts->setCurves(curves);
    charts->setWindowSeconds(ChartWindowSeconds);

    auto *recording = window->findChild<UiRealTimeRecording *>();
    recording->allBatteries()->setChecked(true);
    buttonNamed(recording, QStringLiteral("RECORDING"))->click();
    window->left()->pageButton(UiMainLeft::Charts)->click();
    auto *parameters = window->findChild<UiParameter *>();
    std::printf(
        "soak: %d batteries heard at %d bit/s, recording all, CHARTS shown with %d curves over %d min, "
        "%d min\n",
        int(values->knownDeviceIds().size()), Bitrate, int(charts->curves().size()), ChartWindowSeconds / 60,
        minutes);
    std::printf("minute  RSS MB  heap MB  CPU %%  worst lag ms  READ ALL  s  batteries\n");
    std::fflush(stdout);

    LagMeter lag;
    double settledMb = 0;
    double settledHeapMb = 0;
    int lostReadAlls = 0;
    double lastCpu = ownCpuSeconds();
    QElapsedTimer minuteClock;
    for (int minute = 1; minute <= minutes; ++minute) {
        minuteClock.start();
        QElapsedTimer readTime;
        readTime.start();
        const bool complete = readAll(parameters);
        const double readSeconds = readTime.elapsed() / 1000.0;
        lostReadAlls += complete ? 0 : 1;
        spin(int(std::max<qint64>(0, 60000 - minuteClock.elapsed())));
        const double cpu = ownCpuSeconds();
        const double rss = residentMegabytes();
        const double heapMb = heapInUse() / 1e6;
        if (minute == SettleMinutes) {
            settledMb = rss;
            settledHeapMb = heapMb;
        }
        std::printf("%6d  %6.1f  %7.1f  %5.1f  %12lld  %-8s %5.2f  %9d\n", minute, rss, heapMb,
                    100 * (cpu - lastCpu) / (minuteClock.elapsed() / 1000.0),
                    static_cast<long long>(lag.takeWorstMs()), complete ? "complete" : "LOST", readSeconds,
                    int(values->knownDeviceIds().size()));
        std::fflush(stdout);
        lastCpu = cpu;
    }
    const double hours = (minutes - SettleMinutes) / 60.0;
    const double growthPerHour = (residentMegabytes() - settledMb) / hours;
    const double heapGrowthPerHour = (heapInUse() / 1e6 - settledHeapMb) / hours;
    std::printf("verdict: memory %+.2f MB per hour after minute %d (heap in use %+.2f MB per hour); %d of %d "
                "READ ALLs lost requests\n",
                growthPerHour, SettleMinutes, heapGrowthPerHour, lostReadAlls, minutes);
    std::fflush(stdout);
    buttonNamed(recording, QStringLiteral("STOP"))->click();
    buttonNamed(recording, QStringLiteral("CLEAR"))->click();
    run.stopSimulator();
    // Destroying the main window ends the process (exit code 0).
    delete window;
    return 0;
}
