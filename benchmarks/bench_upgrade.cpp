// Upgrade speed: a 256 KiB image over CAN (image upgrade) and over a serial
// port, and an S-record file over CAN (record upgrade), each against the
// battery simulator pacing its bus at a real bit rate (250 kbit/s) and its
// serial line at 115200 baud. Prints the image data rate beside the ceiling
// the wire allows.
//
//     build/benchmarks-bin/bench_upgrade [image KiB] [record KiB] [runs] [unpaced]
//
// The programs it needs (orvalix-sim, busbridge) are taken from ../bin;
// socat makes the pty pair of the serial run.

#include "../tools/simulator/PrivateBus.h"
#include "Checksum.h"
#include "FirmwareFiles.h"
#include "PtyPair.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciLibrary.h"
#include "logging/Logger.h"
#include "serial/UartService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

constexpr int Bitrate = 250000;
constexpr int Baud = 115200;
constexpr uchar Slave = 0;

// Bits of an extended 8-byte frame, as the simulator paces it.
constexpr int FrameBits = 67 + 64;

// A 248-byte package is 36 data frames and a trailer, answered by one frame.
double canCeiling()
{
    return 248.0 / (38.0 * FrameBits / Bitrate);
}

// A package request of 248 bytes is 261 bytes on the line, its answer 10.
double serialCeiling()
{
    return 248.0 / ((261.0 + 10.0) * 10 / Baud);
}

// Record lines of 16 data bytes are 48 characters with CR LF: 6 frames of 8,
// answered by one frame each.
double recordCeiling()
{
    return 16.0 / (7.0 * FrameBits / Bitrate);
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

void report(const char *what, int bytes, double seconds, double ceiling, bool ok)
{
    const double rate = bytes / seconds;
    std::printf("%-28s %7d B in %6.2f s: %8.0f B/s, ceiling %8.0f B/s, %5.1f %%%s\n", what, bytes, seconds,
                rate, ceiling, 100.0 * rate / ceiling, ok ? "" : "  (FAILED)");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int imageKiB = args.size() > 1 ? args.at(1).toInt() : 256;
    const int recordKiB = args.size() > 2 ? args.at(2).toInt() : 16;
    const int runs = args.size() > 3 ? args.at(3).toInt() : 1;
    const bool paced = !(args.size() > 4 && args.at(4) == "unpaced");
    Logging::Logger::instance().setLevel(Logging::ErrorLevel);

    const QDir bin(QDir(app.applicationDirPath()).filePath("../bin"));
    PrivateBus bus;
    PtyPair pty;
    if (!bus.isValid() || !pty.isValid()) {
        std::fprintf(stderr, "bench_upgrade: no private bus or no pty pair (is socat installed?)\n");
        return 1;
    }
    bus.selectForBusbridge();
    VciLibrary library(bin.filePath("busbridge"));
    if (!library.load()) {
        std::fprintf(stderr, "bench_upgrade: cannot load busbridge\n");
        return 1;
    }
    SignalValues values;
    CanService can(library.functions(), &values);
    can.initService(4, 0, true, 0, 250);

    QProcess simulator;
    simulator.setProgram(bin.filePath("orvalix-sim"));
    QStringList simulatorArgs{"--batteries",       "1",        "--period",   "1000", "--interface",
                              bus.interfaceName(), "--serial", pty.peerEnd()};
    if (paced)
        simulatorArgs << "--pace-bitrate" << QString::number(Bitrate) << "--pace-baud"
                      << QString::number(Baud);
    simulator.setArguments(simulatorArgs);
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start();
    if (!simulator.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_upgrade: the simulator did not start\n");
        return 1;
    }
    QByteArray version;
    waitFor([&] { return can.readFirmwareVersion(Slave, version) == 0; }, 10000);

    QThread thread;
    thread.start();
    auto *uart = new UartService;
    uart->moveToThread(&thread);

    const QByteArray image = FirmwareFiles::image("BL100", "V9.00.00-BENCH", imageKiB * 1024);
    const QStringList lines = FirmwareFiles::keptLines(
        FirmwareFiles::s19Lines(FirmwareFiles::image("BL100", "V9.00.01-BENCH", recordKiB * 1024)));

    if (paced)
        std::printf("upgrade speed against orvalix-sim paced at %d bit/s (CAN) and %d baud (serial)\n",
                    Bitrate, Baud);
    else
        std::printf("upgrade speed against orvalix-sim, unpaced (ceilings as if paced)\n");
    for (int run = 0; run < runs; ++run) {
        bool finished = false;
        bool success = false;
        auto conn = QObject::connect(&can, &CanService::upgradeFinished, [&](bool ok) {
            finished = true;
            success = ok;
        });
        QElapsedTimer clock;
        clock.start();
        can.startImageUpgrade(Slave, image, int(Checksum::crc32(image)));
        waitFor([&] { return finished; }, 600000);
        report("CAN image upgrade", image.size(), clock.nsecsElapsed() / 1e9, canCeiling(), success);

        finished = false;
        clock.restart();
        can.startRecordUpgrade(lines, int(FirmwareFiles::checkValue(lines)), QByteArray("BL100V9"));
        waitFor([&] { return finished; }, 600000);
        report("CAN record upgrade", recordKiB * 1024, clock.nsecsElapsed() / 1e9, recordCeiling(), success);
        QObject::disconnect(conn);

        finished = false;
        QElapsedTimer serialClock;
        conn = QObject::connect(uart, &UartService::upgradeResult, &app, [&](bool ok) {
            finished = true;
            success = ok;
        });
        // The first second goes to the baud switch; the packages are timed
        // from the first progress report on.
        double transferStart = -1;
        auto progress = QObject::connect(uart, &UartService::upgradeProgress, &app, [&](int value) {
            if (value > 0 && transferStart < 0)
                transferStart = serialClock.nsecsElapsed() / 1e9;
        });
        serialClock.start();
        QMetaObject::invokeMethod(uart, "startUpgrading", Q_ARG(QString, pty.hostEnd()),
                                  Q_ARG(QByteArray, image));
        waitFor([&] { return finished; }, 600000);
        const double total = serialClock.nsecsElapsed() / 1e9;
        report("serial upgrade (all)", image.size(), total, serialCeiling(), success);
        if (transferStart > 0)
            report("serial upgrade (packages)", image.size() - 248, total - transferStart, serialCeiling(),
                   success);
        QObject::disconnect(conn);
        QObject::disconnect(progress);
    }

    QMetaObject::invokeMethod(uart, "stopUpgrading", Qt::BlockingQueuedConnection);
    uart->deleteLater();
    thread.quit();
    thread.wait();
    can.closeService();
    simulator.terminate();
    simulator.waitForFinished(5000);
    return 0;
}
