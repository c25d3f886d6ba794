// Sends a stream of extended 8-byte frames on Qt's virtual CAN bus for the
// busbridge benchmark. Being the first on the port, it also hosts the
// virtual bus server, so the receiving processes are plain clients.
//
// Usage: vbus_sender PORT COUNT
// Prints "ready" once on the bus, sends when a line arrives on standard
// input, prints "sent", and ends when standard input closes.
#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kBatch = 500;

QCanBusFrame frameNumber(quint32 n)
{
    QByteArray payload(8, '\0');
    qToBigEndian(n, payload.data());
    qToBigEndian(~n, payload.data() + 4);
    QCanBusFrame frame(0x18000000u | (n & 0xFFu), payload);
    frame.setExtendedFrameFormat(true);
    return frame;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vbus_sender PORT COUNT\n");
        return 2;
    }
    const QString interfaceName = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(argv[1]);
    const quint32 count = QByteArray(argv[2]).toUInt();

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
    QTimer sender;
    sender.setInterval(0);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        for (int i = 0; i < kBatch && next < count; ++i)
            device->writeFrame(frameNumber(next++));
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
            sender.start();
        }
    });
    return app.exec();
}
