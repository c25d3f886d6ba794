// Benchmark of the command-line program orvalix-cli, in one run:
//  1. wall time of `scan` to its result, and of `params read` of all 81
//     parameters, against four simulated batteries, beside the parameter
//     page's READ ALL loop (CanService::readParameter for each item, as the
//     GUI runs it) on the same bus;
//  2. CPU time (the scheduler's run time of every thread) per 1000 frames of
//     `watch --format jsonl` beside `canbusutil -l`, both receiving the same
//     stream of battery broadcasts. Target: watch at most 1.0x canbusutil.
// Run by hand:
//
//   bench_cli [FRAMES, default 40000] [RATE frames/s, default 4000]
//
// orvalix-cli, orvalix-sim and busbridge come from the program folder ../bin,
// vbus_sender from beside this program.
#include "BenchmarkSupport.h"
#include "PrivateBus.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace BenchmarkSupport;

namespace {

constexpr int kParameters = 81;

QString programDir()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin"));
}

// Wall seconds of one orvalix-cli run; -1 when it failed.
double timedCli(const QStringList &arguments)
{
    QProcess cli;
    QElapsedTimer clock;
    clock.start();
    cli.start(QDir(programDir()).filePath(QStringLiteral("orvalix-cli")), arguments);
    if (!cli.waitForFinished(120000) || cli.exitCode() != 0) {
        std::fprintf(stderr, "bench_cli: orvalix-cli %s failed: %s\n", qPrintable(arguments.join(' ')),
                     cli.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

// The parameter page's READ ALL: each item read in turn through the service.
double readAllSeconds(const PrivateBus &bus)
{
    bus.selectForBusbridge();
    VciLibrary library(QStringLiteral("busbridge"), programDir());
    if (!library.load())
        return -1;
    SignalValues values;
    CanService service(library.functions(), &values);
    service.thresholdSetting().loadSetting(
        QDir(programDir()).filePath(QStringLiteral("setting/threshold.cfg")));
    if (service.initService(4, 0, true, 0, 250) != 0)
        return -1;
    spin(1500, [&] { return values.knownDeviceIds().contains(0); });
    QElapsedTimer clock;
    clock.start();
    int read = 0;
    for (const ThresholdSettingItem &item : service.thresholdSetting().items().mid(0, kParameters)) {
        int value = 0;
        read += service.readParameter(0, uchar(item.parameterIndex), value) == CanService::Success ? 1 : 0;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    service.closeService();
    return read == kParameters ? seconds : -1;
}

void wallTimes()
{
    const PrivateBus bus;
    bus.selectForBusbridge();
    QProcess simulator;
    simulator.start(QDir(programDir()).filePath(QStringLiteral("orvalix-sim")),
                    {"--batteries", "4", "--period", "100", "--interface", bus.interfaceName()});
    if (!simulator.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_cli: the simulator did not start\n");
        return;
    }
    const double scan = timedCli({"scan", "--json", "--listen", "1"});
    const double params = timedCli({"params", "read", "--battery", "0", "--json", "--listen", "1"});
    const double readAll = readAllSeconds(bus);
    std::printf("scan of 4 batteries (1 s listening):   %6.2f s\n", scan);
    std::printf("params read of %d items (whole run):   %6.2f s\n", kParameters, params);
    std::printf("GUI READ ALL of %d items (requests):   %6.2f s\n", kParameters, readAll);
    simulator.terminate();
    simulator.waitForFinished(5000);
}

void watchCpu(int frames, int rate)
{
    QTemporaryDir dir;
    const PrivateBus bus;
    bus.selectForBusbridge();
    QProcess sender;
    sender.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vbus_sender")),
                 {QString::number(bus.port()), QString::number(frames), QString::number(rate), "broadcast"});
    if (!waitForLine(sender, "ready", 5000)) {
        std::fprintf(stderr, "bench_cli: the sender did not get on the bus\n");
        return;
    }
    QProcess watch;
    watch.setStandardOutputFile(dir.filePath(QStringLiteral("watch.jsonl")));
    watch.start(QDir(programDir()).filePath(QStringLiteral("orvalix-cli")),
                {"watch", "--format", "jsonl", "--bitrate", "1000"});
    QProcess util;
    util.setStandardOutputFile(dir.filePath(QStringLiteral("canbusutil.txt")));
    util.setStandardErrorFile(QProcess::nullDevice());
    util.start(QString::fromLatin1(kCanBusUtil), {"-l", "virtualcan", bus.interfaceName()});
    watch.waitForStarted(5000);
    util.waitForStarted(5000);
    spin(1500); // both receivers connected and idle

    const double watchStart = runSeconds(watch.processId());
    const double utilStart = runSeconds(util.processId());
    sender.write("go\n");
    waitForLine(sender, "sent", 120000);
    const double watchCpu = settledRunSeconds(watch.processId()) - watchStart;
    const double utilCpu = settledRunSeconds(util.processId()) - utilStart;
    watch.terminate();
    util.terminate();
    watch.waitForFinished(5000);
    util.waitForFinished(5000);
    sender.closeWriteChannel();
    sender.waitForFinished(5000);

    const int watchLines = lineCount(dir.filePath(QStringLiteral("watch.jsonl")));
    const int utilLines = lineCount(dir.filePath(QStringLiteral("canbusutil.txt")));
    const double watchPer1000 = watchLines > 0 ? watchCpu * 1000.0 / watchLines * 1000.0 : -1;
    const double utilPer1000 = utilLines > 0 ? utilCpu * 1000.0 / utilLines * 1000.0 : -1;
    std::printf("stream of %d broadcast frames at %d frames/s\n", frames, rate);
    std::printf("watch --format jsonl: %6d lines, CPU %7.3f ms per 1000 frames\n", watchLines, watchPer1000);
    std::printf("canbusutil -l:        %6d lines, CPU %7.3f ms per 1000 frames\n", utilLines, utilPer1000);
    std::printf("ratio watch / canbusutil: %.2fx (target <= 1.0x)\n",
                utilPer1000 > 0 ? watchPer1000 / utilPer1000 : -1.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int frames = arguments.size() > 1 ? arguments.at(1).toInt() : 40000;
    const int rate = arguments.size() > 2 ? arguments.at(2).toInt() : 4000;
    wallTimes();
    watchCpu(frames, rate);
    return 0;
}
