// Benchmark: frames per second that pass from a sender process over Qt's
// virtual CAN bus through busbridge's VCI_Receive, and the receiving
// process's CPU time per 1000 frames, measured in one run beside Qt's own
// canbusutil receiving the same stream. Run by hand:
//
//   bench_busbridge [COUNT]      (default 100000 frames)
//
// vbus_sender (built beside this program) sends and hosts the bus;
// canbusutil comes from the package libqt5serialbus5-bin.
#include "BenchmarkSupport.h"
#include "PrivateBus.h"

#include <vci.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace BenchmarkSupport;

namespace {

// kType is passed as the device type to every VCI call; kBatch is both the buffer size and the
// most frames asked for per VCI_Receive.
constexpr uint32_t kType = 4;
constexpr uint32_t kBatch = 100;

bool openChannel()
{
    VciInitConfig config = {};
    config.acceptanceMask = 0xFFFFFFFF;
    config.filterMode = 1;
    config.timing0 = 0x01;
    config.timing1 = 0x1C;
    // Each step returns 1 on success; the && chain stops at the first one that does not.
    return VCI_OpenDevice(kType, 0, 0) == 1 && VCI_InitCAN(kType, 0, 0, &config) == 1 &&
           VCI_ClearBuffer(kType, 0, 0) == 1 && VCI_StartCAN(kType, 0, 0) == 1;
}

struct ReceiveResult
{
    uint32_t frames = 0;
    uint32_t outOfOrder = 0;
    double seconds = 0;
    double cpuSeconds = 0;
};

ReceiveResult receiveStream(uint32_t count)
{
    ReceiveResult result;
    std::vector<VciFrame> buffer(kBatch);
    QElapsedTimer clock;
    // CPU is counted from before the first wait, so polling before the stream comes is included;
    // the clock below starts only at the first batch.
    const double cpuStart = ownCpuSeconds();
    uint32_t expected = 0;
    while (result.frames < count) {
        // A wait of 2000 ms with nothing received ends the run early.
        const uint32_t n = VCI_Receive(kType, 0, 0, buffer.data(), kBatch, 2000);
        if (n == 0)
            break; // the stream stalled
        if (result.frames == 0)
            clock.start();
        for (uint32_t i = 0; i < n; ++i) {
            // Each payload starts with a big-endian sequence number. expected follows the last
            // number seen, so a gap counts once: 0, 1, 2, 5, 6 gives one out of order.
            const uint32_t number = qFromBigEndian<quint32>(buffer[i].payload);
            result.outOfOrder += number == expected ? 0 : 1;
            expected = number + 1;
        }
        result.frames += n;
    }
    // The result is 0 s when no frame came at all.
    result.seconds = clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0;
    result.cpuSeconds = ownCpuSeconds() - cpuStart;
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A count that is not a number parses as 0, and then the receive loop does not run.
    const uint32_t count = argc > 1 ? QByteArray(argv[1]).toUInt() : 100000;
    QTemporaryDir dir;
    const PrivateBus bus;
    if (!bus.isValid())
        return 1;
    bus.selectForBusbridge();
    const quint16 port = bus.port();
    const QString iface = bus.interfaceName();
    qputenv("QT_LOGGING_RULES", "qt.canbus*=false");

    QProcess sender;
    sender.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath("vbus_sender"));
    sender.setArguments({QString::number(port), QString::number(count)});
    sender.start();
    // The sender reports "ready" once it is on the bus, then waits for "go" before sending.
    if (!waitForLine(sender, "ready", 5000)) {
        std::fprintf(stderr, "bench_busbridge: the sender did not get on the bus\n");
        return 1;
    }
    if (!openChannel()) {
        std::fprintf(stderr, "bench_busbridge: busbridge did not get on the bus\n");
        return 1;
    }
    QProcess util;
    util.setProgram(kCanBusUtil);
    util.setArguments({"-l", "virtualcan", iface});
    // canbusutil logs one line per frame into this file, and the lines are counted once it has
    // ended.
    util.setStandardOutputFile(dir.filePath("canbusutil.txt"));
    util.setStandardErrorFile(QProcess::nullDevice());
    util.start();
    if (!util.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_busbridge: cannot start %s\n", kCanBusUtil);
        return 1;
    }
    QThread::msleep(1000); // both receivers connected and idle
    // The baseline is taken after the idle second, so starting canbusutil is not counted.
    const double utilCpuStart = processCpuSeconds(util.processId());

    sender.write("go\n");
    sender.waitForBytesWritten(1000);
    const ReceiveResult own = receiveStream(count);
    // canbusutil may still be working through the frames when this receiver is done, so its CPU is
    // read once it stops rising.
    const double utilCpu = settledCpuSeconds(util.processId()) - utilCpuStart;
    util.terminate();
    util.waitForFinished(3000);
    const int utilFrames = lineCount(dir.filePath("canbusutil.txt"));
    VCI_CloseDevice(kType, 0);
    sender.closeWriteChannel();
    sender.waitForFinished(3000);

    const double fps = own.seconds > 0 ? own.frames / own.seconds : 0;
    // CPU seconds × 1000 gives ms, and × 1000 / frames gives a figure per 1000 frames; for
    // example, 0.5 s over 100000 frames gives 5 ms.
    const double ownPer1000 = own.frames ? own.cpuSeconds * 1000.0 * 1000.0 / own.frames : 0;
    const double utilPer1000 = utilFrames > 0 ? utilCpu * 1000.0 * 1000.0 / utilFrames : 0;
    std::printf("frames sent:                          %u (extended, 8 bytes)\n", count);
    std::printf("busbridge VCI_Receive:                %u frames, %u out of order, in %.3f s\n", own.frames,
                own.outOfOrder, own.seconds);
    std::printf("busbridge throughput:                 %.0f frames/s\n", fps);
    std::printf("busbridge receiver CPU:               %.3f ms per 1000 frames\n", ownPer1000);
    std::printf("canbusutil -l receiver:               %d frames, CPU %.3f ms per 1000 frames\n", utilFrames,
                utilPer1000);
    std::printf("CPU ratio busbridge / canbusutil:     %.2f\n",
                utilPer1000 > 0 ? ownPer1000 / utilPer1000 : 0);
    std::printf("physical ceiling (extended, 8 bytes): 1908 frames/s at 250 kbit/s, 7634 at 1 Mbit/s\n");
    std::printf("throughput / ceiling at 1 Mbit/s:     %.1fx\n", fps / 7634.0);
    // The exit status is 1 when fewer frames arrived than were sent.
    return own.frames == count ? 0 : 1;
}
