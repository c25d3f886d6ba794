// Memory of the program as a user runs it: the main window built and shown
// as main() does, first idle with the bus closed, then with 28 simulated
// batteries on the bus after a simulated hour. Prints the resident set
// (VmRSS) at each point. Run by hand, on the platform to be measured:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_memory [MINUTES] [SPEED]
//
// The simulator broadcasts SPEED times as often as a battery does (default
// 10: every 100 ms instead of every second, 7280 frames/s from 28
// batteries, about a full 1 Mbit/s bus), so MINUTES of bus traffic
// (default 60) take MINUTES / SPEED minutes. The simulator runs as its own
// process (orvalix-sim beside the program in ../bin) on a private virtual
// bus reached through busbridge.
#include "AppConfig.h"
#include "BenchmarkSupport.h"
#include "PrivateBus.h"
#include "Startup.h"
#include "can/SignalValues.h"
#include "ui/MainWidger.h"
#include "ui/UiMainLeft.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

using namespace BenchmarkSupport;

namespace {

const int Batteries = 28;

} // namespace

int main(int argc, char *argv[])
{
    Startup::setApplicationAttributes();
    QApplication app(argc, argv);
    Startup::installFontSubstitutes();
    const int minutes = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    const int speed = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    if (minutes <= 0 || speed <= 0 || 1000 / speed < 10) {
        std::fprintf(stderr, "usage: bench_memory [MINUTES > 0] [SPEED 1..100]\n");
        return 2;
    }

    const QDir here(QCoreApplication::applicationDirPath());
    const PrivateBus bus;
    if (!bus.isValid()) {
        std::fprintf(stderr, "bench_memory: cannot set up a private bus\n");
        return 1;
    }
    bus.selectForBusbridge();
    qputenv("ORVALIX_VCI", QDir(here.filePath("../bin")).filePath("busbridge").toLocal8Bit());
    qputenv("QT_LOGGING_RULES", "qt.canbus*=false");

    // The start-up of main(), with config.txt and logs.txt in a folder of
    // their own.
    QTemporaryDir appDir;
    Startup startup(app, appDir.path());
    startup.chooseLanguage();
    startup.installLogging();
    startup.writeBanner();
    startup.installStyleSheet();
    SignalValues::instance();
    auto *window = new MainWidger(AppConfig(appDir.path()));
    window->show();

    spin(5000);
    std::printf("platform %s, window %dx%d\n", qPrintable(QGuiApplication::platformName()), window->width(),
                window->height());
    std::printf("idle, bus closed: %.1f MB resident\n", residentMegabytes());
    std::fflush(stdout);

    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(QDir(here.filePath("../bin")).filePath("orvalix-sim"),
                    {QStringLiteral("--batteries"), QString::number(Batteries), QStringLiteral("--interface"),
                     bus.interfaceName(), QStringLiteral("--period"), QString::number(1000 / speed)});
    if (!simulator.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_memory: cannot start orvalix-sim\n");
        return 1;
    }
    spin(1000);
    window->left()->Slot_openCanBusClicked();

    // The resident set a few times along the run, to show any growth.
    const int steps = 4;
    const int stepMs = minutes * 60 * 1000 / speed / steps;
    for (int step = 1; step <= steps; ++step) {
        spin(stepMs);
        std::printf("%d batteries heard, %.0f simulated minutes: %.1f MB resident\n",
                    int(SignalValues::instance()->knownDeviceIds().size()), minutes * step / double(steps),
                    residentMegabytes());
        std::fflush(stdout);
    }
    simulator.terminate();
    simulator.waitForFinished(5000);
    // Destroying the main window ends the process (exit code 0).
    delete window;
    return 0;
}
