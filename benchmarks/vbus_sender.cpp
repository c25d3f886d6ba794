// Sends a stream of extended 8-byte frames on Qt's virtual CAN bus for the
// receive benchmarks. Being the first on the port, it also hosts the
// virtual bus server, so the receiving processes are plain clients.
//
// Usage: vbus_sender PORT COUNT [RATE [broadcast]]
// RATE frames per second (0 or absent: as fast as it can). "broadcast"
// sends the 26 battery broadcast frames of 28 batteries in turn instead of
// identifiers 0x18000000 + n. Frame n carries n and ~n big-endian.
// Prints "ready" once on the bus, sends when a line arrives on standard
// input, prints "sent", and ends when standard input closes.
#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kBatch = 500;
constexpr int kPacedIntervalMs = 1;
constexpr quint32 kBatteries = 28;
constexpr quint32 kBroadcastKeys[] = {0x20080, 0x20180, 0x20280, 0x20480, 0x20580, 0x20780, 0x20980,
                                      0x20A80, 0x20B80, 0x20C80, 0x20D80, 0x20E80, 0x20F80, 0x21080,
                                      0x21180, 0x30080, 0x40080, 0x40180, 0x40280, 0x40380, 0x40480,
                                      0x40580, 0x40680, 0x40780, 0x50080, 0x60080};
constexpr quint32 kKeyCount = sizeof(kBroadcastKeys) / sizeof(kBroadcastKeys[0]);

quint32 identifier(quint32 n, bool broadcast)
{
    if (!broadcast)
        return 0x18000000u | (n & 0xFFu);
    return kBroadcastKeys[(n / kBatteries) % kKeyCount] << 8 | (n % kBatteries);
}

QCanBusFrame frameNumber(quint32 n, bool broadcast)
{
    QByteArray payload(8, '\0');
    qToBigEndian(n, payload.data());
    qToBigEndian(~n, payload.data() + 4);
    QCanBusFrame frame(identifier(n, broadcast), payload);
    frame.setExtendedFrameFormat(true);
    return frame;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: vbus_sender PORT COUNT [RATE [broadcast]]\n");
        return 2;
    }
    const QString interfaceName = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(argv[1]);
    const quint32 count = QByteArray(argv[2]).toUInt();
    const double rate = argc > 3 ? QByteArray(argv[3]).toDouble() : 0;
    const bool broadcast = argc > 4 && QByteArray(argv[4]) == "broadcast";

    QString error;
    std::unique_ptr<QCanBusDevice> device(
        QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), interfaceName, &error));
    if (!device || !device->connectDevice()) {
        std::fprintf(stderr, "vbus_sender: %s\n", qPrintable(error));
        return 1;
    }
    QObject::connect(device.get(), &QCanBusDevice::stateChanged, [](QCanBusDevice::CanBusDeviceState state) {
        if (state == QCanBusDevice::ConnectedState) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });

    quint32 next = 0;
    QElapsedTimer clock;
    QTimer sender;
    // Paced: each tick sends what the rate owes by now.
    sender.setTimerType(Qt::PreciseTimer);
    sender.setInterval(rate > 0 ? kPacedIntervalMs : 0);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        const quint32 due =
            rate > 0 ? quint32(qMin(double(count), rate * clock.nsecsElapsed() / 1e9)) : count;
        for (int i = 0; i < kBatch && next < due; ++i)
            device->writeFrame(frameNumber(next++, broadcast));
        if (next == count) {
            sender.stop();
            std::printf("sent\n");
            std::fflush(stdout);
        }
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) {
            input.setEnabled(false);
            app.quit();
        } else if (!sender.isActive() && next == 0) {
            clock.start();
            sender.start();
        }
    });
    return app.exec();
}
