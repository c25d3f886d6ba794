// Benchmark of the whole receive path of the program: Qt's virtual CAN bus
// -> busbridge -> CanDevice (worker thread) -> SignalValues and CanService
// (this thread). For each rate, a sender process sends the 26 broadcast
// frames of 28 batteries in turn, paced, while Qt's canbusutil receives the
// same stream in the same run. Prints, per rate, the frames that reached
// the device and the GUI thread, the loss, and the CPU time (the scheduler's
// run time of every thread) per 1000 frames
// of this process beside that of canbusutil. Run by hand:
//
//   bench_receivepath [SECONDS per rate, default 5] [RATE ...]
//   (default rates 7634 15000 19000; 7634 frames/s fill a 1 Mbit/s bus
//   with extended 8-byte frames)
//
// vbus_sender (built beside this program) sends and hosts the bus; the
// busbridge library is taken from the program folder ../bin.
#include "BenchmarkSupport.h"
#include "PrivateBus.h"
#include "can/CanDevice.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <atomic>
#include <cstdio>
#include <unistd.h>

using namespace BenchmarkSupport;

namespace {

constexpr int kStallMs = 3000;
constexpr double kBusCeiling = 7634; // extended 8-byte frames at 1 Mbit/s

// Run time in seconds of each thread of this process, by thread id.
QMap<qint64, double> threadCpuSeconds()
{
    QMap<qint64, double> threads;
    const qint64 pid = QCoreApplication::applicationPid();
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        threads[tid.toLongLong()] = taskRunSeconds(pid, tid.toLongLong());
    return threads;
}

// Frames that canbusutil printed, leaving out the clock-set requests that
// the service itself sends on the same bus.
int streamLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int lines = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        lines += line.isEmpty() || line.contains("18830") ? 0 : 1;
    }
    return lines;
}

// What the worker thread saw: every frame's number, checked in order.
struct DeviceCounter
{
    std::atomic<quint32> frames{0};
    std::atomic<quint32> outOfOrder{0};
    quint32 expected = 0;
};

struct RunResult
{
    double rate = 0;
    quint32 sent = 0;
    quint32 atDevice = 0;
    quint32 outOfOrder = 0;
    bool guiCaughtUp = false;
    double seconds = 0;
    double guiLagMs = 0;
    double ownCpu = 0;
    int utilFrames = 0;
    double utilCpu = 0;
    QList<double> threadCpu; // by thread id: GUI, CAN worker, busbridge, ...
};

class Bench
{
public:
    explicit Bench(const VciFunctions &functions) : mService(functions, &mSignals) {}

    RunResult run(double rate, int seconds, const QString &senderPath)
    {
        RunResult result;
        result.rate = rate;
        result.sent = quint32(rate * seconds);
        const PrivateBus bus;
        bus.selectForBusbridge();
        const quint16 port = bus.port();
        const QString iface = bus.interfaceName();

        QProcess sender;
        sender.start(senderPath, {QString::number(port), QString::number(result.sent),
                                  QString::number(rate, 'f', 0), "broadcast"});
        if (!waitForLine(sender, "ready", 5000)) {
            std::fprintf(stderr, "bench_receivepath: the sender did not get on the bus\n");
            return result;
        }
        if (mService.initService(4, 0, true, 0, 1000) != 0) {
            std::fprintf(stderr, "bench_receivepath: the service did not get on the bus\n");
            return result;
        }
        DeviceCounter counter;
        QElapsedTimer clock;
        std::atomic<qint64> lastAtDevice{0};
        double guiDoneAt = -1;
        QObject guiSide;
        // Counted in the worker thread as the device emits; once all are in,
        // a marker queued behind them tells when this thread has handled them.
        const auto connection = QObject::connect(
            mService.device(), &CanDevice::newFrames, mService.device(),
            [&](const CanFrameBatch &frames) {
                for (const CanFrame &frame : frames) {
                    const quint32 n = qFromBigEndian<quint32>(frame.data.data());
                    counter.outOfOrder += n == counter.expected ? 0 : 1;
                    counter.expected = n + 1;
                    if (++counter.frames == result.sent) {
                        lastAtDevice = clock.nsecsElapsed();
                        QMetaObject::invokeMethod(
                            &guiSide, [&] { guiDoneAt = clock.nsecsElapsed(); }, Qt::QueuedConnection);
                    }
                }
            },
            Qt::DirectConnection);

        const QString utilOut = mDir.filePath(QStringLiteral("canbusutil-%1.txt").arg(port));
        QProcess util;
        util.setStandardOutputFile(utilOut);
        util.setStandardErrorFile(QProcess::nullDevice());
        util.start(kCanBusUtil, {"-l", "virtualcan", iface});
        util.waitForStarted(5000);
        spin(1000); // both receivers connected and idle

        const double utilCpuStart = runSeconds(util.processId());
        const double cpuStart = runSeconds(QCoreApplication::applicationPid());
        const QMap<qint64, double> threadsStart = threadCpuSeconds();
        clock.start();
        sender.write("go\n");
        quint32 seen = 0;
        qint64 lastProgress = 0;
        spin(seconds * 1000 + 60000, [&] {
            if (counter.frames != seen) {
                seen = counter.frames;
                lastProgress = clock.elapsed();
            }
            return guiDoneAt >= 0 || clock.elapsed() - lastProgress > kStallMs;
        });
        result.ownCpu = runSeconds(QCoreApplication::applicationPid()) - cpuStart;
        const QMap<qint64, double> threadsEnd = threadCpuSeconds();
        for (auto it = threadsEnd.cbegin(); it != threadsEnd.cend(); ++it)
            result.threadCpu << it.value() - threadsStart.value(it.key());
        result.seconds = lastAtDevice / 1e9;
        result.atDevice = counter.frames;
        result.outOfOrder = counter.outOfOrder;
        result.guiCaughtUp = guiDoneAt >= 0;
        result.guiLagMs = guiDoneAt >= 0 ? (guiDoneAt - lastAtDevice) / 1e6 : -1;
        result.utilCpu = settledRunSeconds(util.processId()) - utilCpuStart;

        QObject::disconnect(connection);
        mService.closeService();
        util.terminate();
        util.waitForFinished(3000);
        result.utilFrames = streamLines(utilOut);
        sender.closeWriteChannel();
        sender.waitForFinished(3000);
        return result;
    }

    // CPU per second of this process with the device polling a silent bus.
    double idleOpen(int seconds, const QString &senderPath)
    {
        const PrivateBus bus;
        bus.selectForBusbridge();
        QProcess sender;
        sender.start(senderPath, {QString::number(bus.port()), "0"});
        if (!waitForLine(sender, "ready", 5000) || mService.initService(4, 0, true, 0, 1000) != 0)
            return -1;
        spin(500);
        const double start = ownCpuSeconds();
        spin(seconds * 1000);
        const double perSecond = (ownCpuSeconds() - start) * 1000 / seconds;
        mService.closeService();
        sender.closeWriteChannel();
        sender.waitForFinished(3000);
        return perSecond;
    }

private:
    QTemporaryDir mDir;
    SignalValues mSignals;
    CanService mService;
};

void print(const RunResult &r)
{
    const double own = r.atDevice ? r.ownCpu * 1e6 / r.atDevice : 0;
    const double util = r.utilFrames > 0 ? r.utilCpu * 1e6 / r.utilFrames : 0;
    std::printf("rate %6.0f/s (%.2fx bus): sent %u, device %u (lost %u, %u out of order), "
                "%.0f frames/s, GUI %s%.1f ms behind at the end\n",
                r.rate, r.rate / kBusCeiling, r.sent, r.atDevice, r.sent - r.atDevice, r.outOfOrder,
                r.seconds > 0 ? r.atDevice / r.seconds : 0, r.guiCaughtUp ? "caught up, " : "NOT caught up, ",
                r.guiLagMs);
    std::printf(
        "    CPU per 1000 frames: receive path %.3f ms, canbusutil -l %.3f ms (%d frames); ratio %.2f\n", own,
        util, r.utilFrames, util > 0 ? own / util : 0);
    std::printf("    of which per thread (GUI, CAN worker, busbridge, others):");
    for (double seconds : r.threadCpu)
        std::printf(" %.3f", r.atDevice ? seconds * 1e6 / r.atDevice : 0);
    std::printf(" ms\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "qt.canbus*=false");
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
    QList<double> rates;
    for (int i = 2; i < argc; ++i)
        rates << QByteArray(argv[i]).toDouble();
    if (rates.isEmpty())
        rates = {kBusCeiling, 15000, 19000};

    const QDir here(QCoreApplication::applicationDirPath());
    VciLibrary library(QDir(here.filePath("../bin")).filePath("busbridge"));
    if (!library.load()) {
        std::fprintf(stderr, "bench_receivepath: cannot load busbridge\n");
        return 1;
    }
    Bench bench(library.functions());

    const double idleStart = ownCpuSeconds();
    spin(3000);
    std::printf("idle, bus closed: %.2f ms CPU per second\n", (ownCpuSeconds() - idleStart) * 1000 / 3);
    std::printf("idle, bus open, no traffic: %.2f ms CPU per second\n",
                bench.idleOpen(3, here.filePath("vbus_sender")));
    bool noLossAtCeiling = true;
    for (double rate : qAsConst(rates)) {
        const RunResult r = bench.run(rate, seconds, here.filePath("vbus_sender"));
        print(r);
        if (rate <= kBusCeiling && (r.atDevice != r.sent || !r.guiCaughtUp))
            noLossAtCeiling = false;
    }
    return noLossAtCeiling ? 0 : 1;
}
