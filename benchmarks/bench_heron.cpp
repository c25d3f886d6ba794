// Benchmark: heron with the adapter program beside busbridge and canbusutil
// on one stream, and the latency from a frame on the bus to VCI_Receive
// returning it through heron. A sender process hosts Qt's virtual CAN bus
// and sends COUNT frames once; heron (through the adapter program) and
// busbridge receive in processes of their own, canbusutil -l beside them.
// Printed: frames, frames per second and CPU time per 1000 frames (heron's
// with and without the adapter program's), then the latency's median and
// 99th percentile over LATENCY single frames. Run by hand:
//
//   bench_heron [COUNT [LATENCY [FLUSH_MS]]]   (default 50000 frames, 1000 samples,
//                                              the adapter program's 1 ms transfers)
#include "BenchmarkSupport.h"
#include "PrivateBus.h"

#include <vci.h>

#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace BenchmarkSupport;

namespace {

// The device type, with device index 0 and channel 0, is passed to every VCI call in this file;
// open, init, start, receive and close must all use the same three values.
constexpr uint32_t kType = 4;
// Receiver mode asks for at most this many frames per VCI_Receive call, and its buffer is sized to
// match.
constexpr uint32_t kBatch = 100;
// Once the first frame has arrived, a receive call that returns nothing within this wait ends the
// receiver loop, even if fewer than COUNT frames came.
constexpr int32_t kWaitMs = 1000;

// Entry points resolved from the loaded library by openChannel; all are null until then.
struct Vci
{
    VciOpenDeviceFn open = nullptr;
    VciInitCanFn init = nullptr;
    VciStartCanFn start = nullptr;
    VciReceiveFn receive = nullptr;
    VciCloseDeviceFn close = nullptr;
};

// Loads the library, resolves the five entry points, then opens, initialises and starts channel 0
// in that order; the && chain stops at the first step that does not return 1, and only all three
// succeeding gives true.
bool openChannel(QLibrary &loaded, Vci &vci)
{
    if (!loaded.load()) {
        std::fprintf(stderr, "bench_heron: %s\n", qPrintable(loaded.errorString()));
        return false;
    }
    vci.open = reinterpret_cast<VciOpenDeviceFn>(loaded.resolve("VCI_OpenDevice"));
    vci.init = reinterpret_cast<VciInitCanFn>(loaded.resolve("VCI_InitCAN"));
    vci.start = reinterpret_cast<VciStartCanFn>(loaded.resolve("VCI_StartCAN"));
    vci.receive = reinterpret_cast<VciReceiveFn>(loaded.resolve("VCI_Receive"));
    vci.close = reinterpret_cast<VciCloseDeviceFn>(loaded.resolve("VCI_CloseDevice"));
    // Fields not set stay zero; the acceptance mask has every bit set, and the two timing bytes go
    // to VCI_InitCAN as they stand.
    VciInitConfig config = {};
    config.acceptanceMask = 0xFFFFFFFF;
    config.timing0 = 0x01;
    config.timing1 = 0x1C;
    return vci.open(kType, 0, 0) == 1 && vci.init(kType, 0, 0, &config) == 1 && vci.start(kType, 0, 0) == 1;
}

// Receiver mode: prints "ready", then "frames seconds cpuSeconds".
int receive(const QString &path, uint32_t count)
{
    QLibrary loaded(path);
    Vci vci;
    if (!openChannel(loaded, vci))
        return 1;
    // The flush matters: with stdout piped to the parent, "ready" would otherwise sit in the
    // buffer, and startReceiver would time out before the sender is told to go.
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<VciFrame> buffer(kBatch);
    uint32_t frames = 0;
    QElapsedTimer clock;
    // The CPU count starts before the first receive, but the wall clock starts only at the first
    // frame, so waiting for the stream to begin adds no seconds.
    const double cpuStart = ownCpuSeconds();
    while (frames < count) {
        // The first call waits up to 60 s for the stream to start; later calls wait kWaitMs. A
        // stream that stops short therefore ends the loop after one quiet second.
        const uint32_t n = vci.receive(kType, 0, 0, buffer.data(), kBatch, frames ? kWaitMs : 60000);
        if (n == 0)
            break;
        if (frames == 0)
            clock.start();
        frames += n;
    }
    // When no frame arrived the clock was never started, so seconds is 0 and main's row prints 0
    // frames/s.
    const double seconds = clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0;
    const double cpu = ownCpuSeconds() - cpuStart;
    vci.close(kType, 0);
    // These three fields are what lastLine splits and main's row reads.
    std::printf("%u %.6f %.6f\n", frames, seconds, cpu);
    return 0;
}

// Latency mode: a peer on the bus writes one frame at a time; a thread
// blocked in VCI_Receive notes when each returns. Prints "median p99" in µs.
int latency(const QString &path, const QString &interfaceName, int samples)
{
    QLibrary loaded(path);
    Vci vci;
    if (!openChannel(loaded, vci))
        return 1;
    // A peer device on the same virtual bus writes the test frames that heron must deliver.
    std::unique_ptr<QCanBusDevice> peer(QCanBus::instance()->createDevice("virtualcan", interfaceName));
    if (!peer || !peer->connectDevice())
        return 1;
    spin(3000, [&] { return peer->state() == QCanBusDevice::ConnectedState; });
    QElapsedTimer clock;
    clock.start();
    // -1 marks a sample with no timestamp; only samples whose receive time is set are counted.
    std::vector<qint64> sent(size_t(samples), -1);
    std::vector<qint64> received(size_t(samples), -1);
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        VciFrame frame;
        // The 200 ms timeout makes the thread check done at least that often, so join returns soon
        // after done is set.
        while (!done) {
            if (vci.receive(kType, 0, 0, &frame, 1, 200) != 1)
                continue;
            const qint64 now = clock.nsecsElapsed();
            // The first four payload bytes carry the sample number, big-endian, which pairs this
            // frame with its send time; numbers outside the range are ignored.
            const uint32_t number = qFromBigEndian<quint32>(frame.payload);
            if (number < uint32_t(samples))
                received[number] = now;
        }
    });
    // Gives the receiver thread time to block in VCI_Receive before the first frame is written.
    spin(500);
    for (int i = 0; i < samples; ++i) {
        QByteArray payload(8, '\0');
        qToBigEndian(quint32(i), payload.data());
        QCanBusFrame frame(0x18000000u + uint32_t(i), payload);
        frame.setExtendedFrameFormat(true);
        // The send time is taken just before writeFrame, so each latency covers the write and the
        // bus delivery.
        sent[size_t(i)] = clock.nsecsElapsed();
        peer->writeFrame(frame);
        // 5 ms between frames keeps each one alone on the bus, so it is not measured while queued
        // behind the previous frame.
        spin(5);
    }
    // One more second for late frames before the receiver thread is told to stop.
    spin(1000);
    done = true;
    receiver.join();
    std::vector<double> micros;
    for (int i = 0; i < samples; ++i) {
        if (received[size_t(i)] >= 0)
            micros.push_back((received[size_t(i)] - sent[size_t(i)]) / 1e3);
    }
    vci.close(kType, 0);
    if (micros.empty())
        return 1;
    std::sort(micros.begin(), micros.end());
    // Prints the received count, the median and the 99th percentile by index; with 1000 samples
    // received these are micros[500] and micros[990].
    std::printf("%zu %.1f %.1f\n", micros.size(), micros[micros.size() / 2],
                micros[micros.size() * 99 / 100]);
    return 0;
}

// Starts this same program in receiver mode. If "ready" does not appear within 10 s, it returns
// null and the process object is destroyed.
std::unique_ptr<QProcess> startReceiver(const QString &self, const QString &library, uint32_t count)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(self);
    process->setArguments({"--receive", library, QString::number(count)});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    return waitForLine(*process, "ready", 10000) ? std::move(process) : nullptr;
}

// Waits with no time limit for the process to end, then splits its last non-empty output line on
// spaces; for example, "50000 1.2 0.4" gives three fields.
QList<QByteArray> lastLine(QProcess &process)
{
    process.waitForFinished(-1);
    return process.readAll().trimmed().split('\n').last().split(' ');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Child modes: the same executable serves as receiver and latency probe when started with
    // these flags and exact argument counts.
    if (args.size() == 4 && args[1] == QLatin1String("--receive"))
        return receive(args[2], args[3].toUInt());
    if (args.size() == 5 && args[1] == QLatin1String("--latency"))
        return latency(args[2], args[3], args[4].toInt());

    const uint32_t count = args.size() > 1 ? args[1].toUInt() : 50000;
    const int samples = args.size() > 2 ? args[2].toInt() : 1000;
    const QString binDir = QDir(app.applicationDirPath()).filePath("../bin");
    QTemporaryDir dir;
    const PrivateBus bus;
    if (!bus.isValid())
        return 1;
    bus.selectForBusbridge();
    // Set before any child starts, so the adapter and the receivers inherit them; both folders lie
    // inside the temporary folder.
    qputenv("QT_LOGGING_RULES", "qt.canbus*=false");
    qputenv("ORVALIX_HERON_SOCKETS", dir.filePath("sockets").toUtf8());
    qputenv("ORVALIX_WIN32_OBJECTS", dir.filePath("objects").toUtf8());

    QProcess sender;
    sender.setProgram(QDir(app.applicationDirPath()).filePath("vbus_sender"));
    // The sender hosts the bus, announces "ready", then sends COUNT frames once "go" arrives.
    sender.setArguments({QString::number(bus.port()), QString::number(count)});
    sender.start();
    if (!waitForLine(sender, "ready", 5000))
        return 1;
    QProcess adapter;
    adapter.setProgram(QDir(binDir).filePath("orvalix-heron-adapter"));
    if (args.size() > 3)
        adapter.setArguments({"--flush-ms", args[3]});
    adapter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    adapter.start();
    // The adapter's start-up line must name this exact sockets folder, otherwise its start counts
    // as failed.
    if (!waitForLine(adapter,
                     "orvalix-heron-adapter: 1 adapter(s) ready in " + dir.filePath("sockets").toUtf8(),
                     5000)) {
        std::fprintf(stderr, "bench_heron: the adapter program did not start\n");
        return 1;
    }
    auto heron = startReceiver(app.applicationFilePath(), QDir(binDir).filePath("heron"), count);
    auto bridge = startReceiver(app.applicationFilePath(), QDir(binDir).filePath("busbridge"), count);
    if (!heron || !bridge) {
        std::fprintf(stderr, "bench_heron: a receiver did not get ready\n");
        return 1;
    }
    QProcess util;
    util.setProgram(kCanBusUtil);
    util.setArguments({"-l", "virtualcan", bus.interfaceName()});
    util.setStandardOutputFile(dir.filePath("canbusutil.txt"));
    util.setStandardErrorFile(QProcess::nullDevice());
    util.start();
    util.waitForStarted(5000);
    // Gives canbusutil a second to connect before the baseline CPU readings are taken.
    QThread::msleep(1000);
    const double utilCpuStart = processCpuSeconds(util.processId());
    const double adapterCpuStart = processCpuSeconds(adapter.processId());

    // "go" starts the stream; each lastLine then blocks until that receiver has counted its frames
    // and exited.
    sender.write("go\n");
    sender.waitForBytesWritten(1000);
    const QList<QByteArray> heronFields = lastLine(*heron);
    const QList<QByteArray> bridgeFields = lastLine(*bridge);
    // The adapter's CPU over the stream is added to heron's second row, since heron's frames pass
    // through it.
    const double adapterCpu = settledCpuSeconds(adapter.processId()) - adapterCpuStart;
    const double utilCpu = settledCpuSeconds(util.processId()) - utilCpuStart;
    util.terminate();
    util.waitForFinished(3000);
    // Each line canbusutil printed is counted as one frame received.
    const int utilFrames = lineCount(dir.filePath("canbusutil.txt"));
    sender.closeWriteChannel();
    sender.waitForFinished(3000);

    std::printf("frames sent: %u (extended, 8 bytes), all receivers on the same stream; adapter transfers "
                "gathered for up to %s ms\n\n",
                count, args.size() > 3 ? qPrintable(args[3]) : "1");
    std::printf("%-22s %8s %10s %14s\n", "receiver", "frames", "frames/s", "CPU ms/1000");
    // CPU ms per 1000 frames is CPU seconds × 1e6 / frames: 0.5 s over 50000 frames gives 10.000.
    // A receiver whose line did not have three fields prints no row.
    const auto row = [](const char *name, const QList<QByteArray> &f, double extraCpu) {
        if (f.size() != 3)
            return;
        const double frames = f[0].toDouble();
        const double seconds = f[1].toDouble();
        std::printf("%-22s %8.0f %10.0f %14.3f\n", name, frames, seconds > 0 ? frames / seconds : 0,
                    frames > 0 ? (f[2].toDouble() + extraCpu) * 1e6 / frames : 0);
    };
    row("heron (library)", heronFields, 0);
    row("heron + adapter", heronFields, adapterCpu);
    row("busbridge", bridgeFields, 0);
    std::printf("%-22s %8d %10s %14.3f\n", "canbusutil -l", utilFrames, "-",
                utilFrames > 0 ? utilCpu * 1e6 / utilFrames : 0);

    // Latency on a quiet bus: the sender is gone, this process's peer hosts
    // the bus now, so it runs in a process of its own.
    QProcess probe;
    probe.setProgram(app.applicationFilePath());
    probe.setArguments(
        {"--latency", QDir(binDir).filePath("heron"), bus.interfaceName(), QString::number(samples)});
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start();
    const QList<QByteArray> lat = lastLine(probe);
    if (lat.size() == 3)
        std::printf("\nlatency bus -> VCI_Receive through heron (%s frames): median %s µs, p99 %s µs\n",
                    lat[0].constData(), lat[1].constData(), lat[2].constData());
    // The adapter is stopped only after the latency probe, because that probe also receives
    // through heron.
    adapter.terminate();
    adapter.waitForFinished(3000);
    return 0;
}
