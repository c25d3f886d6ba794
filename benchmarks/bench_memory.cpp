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
#include "BenchmarkSupport.h"
#include "ProgramRun.h"
#include "can/SignalValues.h"
#include "ui/MainWidger.h"

#include <QApplication>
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

    // The start-up of main(), with config.txt and logs.txt in a folder of
    // their own.
    ProgramRun run(app);
    if (!run.isValid())
        return 1;
    MainWidger *window = run.window();

    spin(5000);
    std::printf("platform %s, window %dx%d\n", qPrintable(QGuiApplication::platformName()), window->width(),
                window->height());
    std::printf("idle, bus closed: %.1f MB resident\n", residentMegabytes());
    std::fflush(stdout);

    if (!run.startSimulator(
            {"--batteries", QString::number(Batteries), "--period", QString::number(1000 / speed)}))
        return 1;
    run.openBus();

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
    run.stopSimulator();
    // Destroying the main window ends the process (exit code 0).
    delete window;
    return 0;
}
