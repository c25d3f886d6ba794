// Benchmark: the card adapter libraries beside busbridge and canbusutil on
// one stream. A sender process hosts Qt's virtual CAN bus and sends COUNT
// frames once; one receiving process per library (this program in receiver
// mode, loading the library by path) and canbusutil -l take the same
// frames at the same time. Printed per receiver: frames, frames per second
// and CPU time per 1000 frames, and each library's CPU beside busbridge's.
// Run by hand:
//
//   bench_cards [COUNT]      (default 50000 frames)
//
// The card libraries reach the bus through their driver stand-ins, which
// are part of what is measured.
#include "BenchmarkSupport.h"
#include "PrivateBus.h"

#include <vci.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace BenchmarkSupport;

namespace {

// kWaitMs bounds each receive call. kStartTimeoutMs bounds the wait for the stream to begin, since
// receivers are ready well before "go".
constexpr uint32_t kBatch = 100;
constexpr int32_t kWaitMs = 1000;
constexpr int kStartTimeoutMs = 60000;
// Each name is both a library file in ../bin and the receiver's label. This order is the order of
// starting and of the printed table.
const char *const kLibraries[] = {"busbridge", "kestrel", "marlin", "osprey", "petrel", "gannet"};

// kestrel takes its own device type only; the others ignore it.
uint32_t deviceType(const QString &library)
{
    return library == QLatin1String("kestrel") ? 18 : 4;
}

// Holds the library's entry points, resolved by name from the library loaded at run time.
struct Vci
{
    VciOpenDeviceFn open = nullptr;
    VciInitCanFn init = nullptr;
    VciClearBufferFn clear = nullptr;
    VciStartCanFn start = nullptr;
    VciReceiveFn receive = nullptr;
    VciCloseDeviceFn close = nullptr;
};

// Receiver mode: prints "ready", then "frames outOfOrder seconds cpuSeconds".
int receive(const QString &path, const QString &library, uint32_t count)
{
    QLibrary loaded(path);
    if (!loaded.load()) {
        std::fprintf(stderr, "bench_cards: %s\n", qPrintable(loaded.errorString()));
        return 1;
    }
    Vci vci;
    vci.open = reinterpret_cast<VciOpenDeviceFn>(loaded.resolve("VCI_OpenDevice"));
    vci.init = reinterpret_cast<VciInitCanFn>(loaded.resolve("VCI_InitCAN"));
    vci.clear = reinterpret_cast<VciClearBufferFn>(loaded.resolve("VCI_ClearBuffer"));
    vci.start = reinterpret_cast<VciStartCanFn>(loaded.resolve("VCI_StartCAN"));
    vci.receive = reinterpret_cast<VciReceiveFn>(loaded.resolve("VCI_Receive"));
    vci.close = reinterpret_cast<VciCloseDeviceFn>(loaded.resolve("VCI_CloseDevice"));
    const uint32_t type = deviceType(library);
    VciInitConfig config = {};
    config.acceptanceMask = 0xFFFFFFFF;
    config.timing0 = 0x01;
    config.timing1 = 0x1C;
    // Each step returns 1 on success; the || chain stops at the first one that does not.
    if (vci.open(type, 0, 0) != 1 || vci.init(type, 0, 0, &config) != 1 || vci.clear(type, 0, 0) != 1 ||
        vci.start(type, 0, 0) != 1) {
        std::fprintf(stderr, "bench_cards: %s did not get on the bus\n", qPrintable(library));
        return 1;
    }
    std::printf("ready\n");
    // stdout goes to a pipe to the parent, so it is fully buffered. Without the flush, the
    // parent's waitForLine would not see "ready" until this process ended.
    std::fflush(stdout);

    std::vector<VciFrame> buffer(kBatch);
    uint32_t frames = 0;
    uint32_t outOfOrder = 0;
    uint32_t expected = 0;
    QElapsedTimer clock;
    QElapsedTimer waiting;
    waiting.start();
    const double cpuStart = ownCpuSeconds();
    while (frames < count) {
        uint32_t n = vci.receive(type, 0, 0, buffer.data(), kBatch, kWaitMs);
        // An all-ones return is counted as no frames.
        if (n == 0xFFFFFFFFu)
            n = 0;
        if (n == 0) {
            // Before the stream: wait for it; in it: a gap ends it.
            if (frames > 0 || waiting.elapsed() > kStartTimeoutMs)
                break;
            // Before the first frame, empty waits of kWaitMs repeat until kStartTimeoutMs has
            // passed.
            continue;
        }
        if (frames == 0)
            clock.start();
        for (uint32_t i = 0; i < n; ++i) {
            // Payloads start with a big-endian sequence number. expected follows the last number
            // seen, so a gap counts once: 0, 1, 2, 5, 6 gives one out of order.
            const uint32_t number = qFromBigEndian<quint32>(buffer[i].payload);
            outOfOrder += number == expected ? 0 : 1;
            expected = number + 1;
        }
        frames += n;
    }
    const double seconds = clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0;
    const double cpu = ownCpuSeconds() - cpuStart;
    vci.close(type, 0);
    // This last line is what the parent parses: frames, out of order, seconds from the first
    // batch, and CPU seconds including the wait for the stream.
    std::printf("%u %u %.6f %.6f\n", frames, outOfOrder, seconds, cpu);
    return 0;
}

struct Figures
{
    uint32_t frames = 0;
    uint32_t outOfOrder = 0;
    double seconds = 0;
    double cpu = 0;
    // per1000 is CPU seconds × 1e6 / frames, in ms per 1000 frames: 0.2 s over 50000 frames gives
    // 4 ms. It is 0 when no frame came.
    double per1000() const { return frames ? cpu * 1e6 / frames : 0; }
    double fps() const { return seconds > 0 ? frames / seconds : 0; }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Receiver mode is chosen only by exactly four arguments: --receive, the library path, its
    // name and the frame count.
    if (args.size() == 5 && args[1] == QLatin1String("--receive"))
        return receive(args[2], args[3], args[4].toUInt());

    const uint32_t count = args.size() > 1 ? args[1].toUInt() : 50000;
    const QString binDir = QDir(app.applicationDirPath()).filePath("../bin");
    QTemporaryDir dir;
    const PrivateBus bus;
    if (!bus.isValid())
        return 1;
    bus.selectForBusbridge();
    qputenv("QT_LOGGING_RULES", "qt.canbus*=false");

    QProcess sender;
    sender.setProgram(QDir(app.applicationDirPath()).filePath("vbus_sender"));
    sender.setArguments({QString::number(bus.port()), QString::number(count)});
    sender.start();
    if (!waitForLine(sender, "ready", 5000)) {
        std::fprintf(stderr, "bench_cards: the sender did not get on the bus\n");
        return 1;
    }
    // The map iterates by name, not in kLibraries order, so results are collected in that order
    // but printed in kLibraries order.
    std::map<QString, std::unique_ptr<QProcess>> receivers;
    for (const char *name : kLibraries) {
        auto process = std::make_unique<QProcess>();
        // Each receiver is this same program run in receiver mode, so each library is loaded into
        // a process of its own and its CPU is that process's own.
        process->setProgram(app.applicationFilePath());
        process->setArguments(
            {"--receive", QDir(binDir).filePath(name), QString::fromLatin1(name), QString::number(count)});
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start();
        // Receivers start one after another, each given up to 10 s to report ready, so all of them
        // are on the bus before "go".
        if (!waitForLine(*process, "ready", 10000)) {
            std::fprintf(stderr, "bench_cards: %s did not get ready\n", name);
            return 1;
        }
        receivers[QString::fromLatin1(name)] = std::move(process);
    }
    QProcess util;
    util.setProgram(kCanBusUtil);
    util.setArguments({"-l", "virtualcan", bus.interfaceName()});
    util.setStandardOutputFile(dir.filePath("canbusutil.txt"));
    util.setStandardErrorFile(QProcess::nullDevice());
    util.start();
    if (!util.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_cards: cannot start %s\n", kCanBusUtil);
        return 1;
    }
    // The CPU baseline below is taken once every receiver and canbusutil has sat idle for a
    // second.
    QThread::msleep(1000); // every receiver connected and idle
    const double utilCpuStart = processCpuSeconds(util.processId());

    sender.write("go\n");
    sender.waitForBytesWritten(1000);
    std::map<QString, Figures> figures;
    for (auto &receiver : receivers) {
        // There is no time limit here: a receiver ends when it has count frames, after one empty
        // kWaitMs wait once frames came, or after kStartTimeoutMs with none.
        receiver.second->waitForFinished(-1);
        // The last line of the output is the result line written after "ready". A receiver without
        // four fields gets no entry.
        const QList<QByteArray> fields = receiver.second->readAll().trimmed().split('\n').last().split(' ');
        if (fields.size() == 4)
            figures[receiver.first] = {fields[0].toUInt(), fields[1].toUInt(), fields[2].toDouble(),
                                       fields[3].toDouble()};
    }
    const double utilCpu = settledCpuSeconds(util.processId()) - utilCpuStart;
    util.terminate();
    util.waitForFinished(3000);
    const int utilFrames = lineCount(dir.filePath("canbusutil.txt"));
    sender.closeWriteChannel();
    sender.waitForFinished(3000);

    // A busbridge receiver without a result reads as zero figures here, and every ratio below then
    // prints as 0.
    const double bridgePer1000 = figures["busbridge"].per1000();
    std::printf("frames sent: %u (extended, 8 bytes), all receivers on the same stream\n\n", count);
    std::printf("%-12s %8s %6s %10s %14s %12s\n", "receiver", "frames", "order", "frames/s", "CPU ms/1000",
                "/busbridge");
    bool complete = true;
    for (const char *name : kLibraries) {
        // operator[] gives zero figures to a receiver with no result, so it prints zeros and makes
        // complete false whenever count is above 0.
        const Figures &f = figures[QString::fromLatin1(name)];
        complete = complete && f.frames == count;
        std::printf("%-12s %8u %6u %10.0f %14.3f %12.2f\n", name, f.frames, f.outOfOrder, f.fps(),
                    f.per1000(), bridgePer1000 > 0 ? f.per1000() / bridgePer1000 : 0);
    }
    const double utilPer1000 = utilFrames > 0 ? utilCpu * 1e6 / utilFrames : 0;
    // canbusutil logs no sequence numbers or timing here, so its order and frames/s columns are
    // dashes.
    std::printf("%-12s %8d %6s %10s %14.3f %12.2f\n", "canbusutil", utilFrames, "-", "-", utilPer1000,
                bridgePer1000 > 0 ? utilPer1000 / bridgePer1000 : 0);
    // The exit status is 1 when any library receiver missed frames; canbusutil's count does not
    // affect it.
    return complete ? 0 : 1;
}
