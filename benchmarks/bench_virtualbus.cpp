// The virtual bus client and server under the loads that once stalled them.
//
// Request round trip: the process hosts the bus and puts two of our clients
// on it, a battery that sends a frame every millisecond and answers each
// request at once, and a host that sends a request every 20 ms and times the
// answer. A line that waits for an acknowledgement before it goes out shows
// as tens of milliseconds here.
//
// Over-long line: a host sends our client 16 MiB without a line end, then a
// frame; the time until the frame arrives and the memory the process grew
// by while it did.
//
// Usage: bench_virtualbus [requests, default 200]
#include "BenchmarkSupport.h"
#include "VirtualBusDevice.h"
#include "VirtualBusServer.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr quint32 kStreamId = 0x18F18003;
constexpr quint32 kRequestId = 0x18F10380;
constexpr quint32 kAnswerId = 0x18F18004;

QCanBusFrame extended(quint32 id, const QByteArray &payload)
{
    QCanBusFrame frame(id, payload);
    frame.setExtendedFrameFormat(true);
    return frame;
}

std::unique_ptr<VirtualBusDevice> client(quint16 port)
{
    auto device = std::make_unique<VirtualBusDevice>(QStringLiteral("tcp://127.0.0.1:%1/can0").arg(port));
    device->connectDevice();
    BenchmarkSupport::spin(3000, [&device] { return device->state() == QCanBusDevice::ConnectedState; });
    return device;
}

void roundTrip(int requests)
{
    VirtualBusServer server;
    server.setLog([](const QString &) {});
    if (!server.listen(0)) {
        std::printf("round trip: cannot listen\n");
        return;
    }
    auto battery = client(server.port());
    auto host = client(server.port());
    QObject::connect(battery.get(), &QCanBusDevice::framesReceived, [&battery] {
        for (const QCanBusFrame &frame : battery->readAllFrames()) {
            if (frame.frameId() == kRequestId)
                battery->writeFrame(extended(kAnswerId, frame.payload()));
        }
    });
    QTimer stream;
    QObject::connect(&stream, &QTimer::timeout, [&battery] {
        battery->writeFrame(extended(kStreamId, QByteArray::fromHex("0102030405060708")));
    });
    stream.start(1);

    std::vector<double> trips;
    QElapsedTimer sent;
    QObject::connect(host.get(), &QCanBusDevice::framesReceived, [&] {
        for (const QCanBusFrame &frame : host->readAllFrames()) {
            if (frame.frameId() == kAnswerId && sent.isValid()) {
                trips.push_back(double(sent.nsecsElapsed()) / 1e6);
                sent.invalidate();
            }
        }
    });
    QTimer ask;
    QObject::connect(&ask, &QTimer::timeout, [&] {
        if (sent.isValid())
            return; // still waiting for the last answer
        sent.start();
        host->writeFrame(extended(kRequestId, QByteArray::fromHex("2a")));
    });
    ask.start(20);
    BenchmarkSupport::spin(requests * 200, [&] { return int(trips.size()) >= requests; });
    if (trips.empty()) {
        std::printf("round trip: no answers\n");
        return;
    }
    std::sort(trips.begin(), trips.end());
    const auto at = [&trips](double share) { return trips[size_t(share * double(trips.size() - 1))]; };
    std::printf("request round trip over %zu requests, 1 kHz stream beside: median %.2f ms, 90%% %.2f ms, "
                "max %.2f ms\n",
                trips.size(), at(0.5), at(0.9), trips.back());
}

void overLongLine()
{
    QTcpServer hostServer;
    hostServer.listen(QHostAddress::LocalHost, 0);
    VirtualBusDevice device(QStringLiteral("tcp://127.0.0.1:%1/can0").arg(hostServer.serverPort()));
    device.connectDevice();
    BenchmarkSupport::spin(3000, [&hostServer] { return hostServer.hasPendingConnections(); });
    std::unique_ptr<QTcpSocket> peer(hostServer.nextPendingConnection());
    if (!peer) {
        std::printf("over-long line: no connection\n");
        return;
    }
    const qint64 before = BenchmarkSupport::residentKiB();
    qint64 peak = before;
    QElapsedTimer clock;
    clock.start();
    // Written in pieces as the socket takes them, so that the sender's own
    // buffer does not count.
    const QByteArray piece(64 * 1024, '1');
    int pieces = 0;
    const auto feed = [&] {
        while (pieces < 256 && peer->bytesToWrite() < piece.size()) {
            peer->write(piece);
            ++pieces;
        }
        if (pieces == 256 && peer->bytesToWrite() == 0 && !peer->property("done").toBool()) {
            peer->write("\n7#X#01\n");
            peer->setProperty("done", true);
        }
    };
    QObject::connect(peer.get(), &QTcpSocket::bytesWritten, feed);
    feed();
    BenchmarkSupport::spin(120000, [&] {
        peak = std::max(peak, BenchmarkSupport::residentKiB());
        return device.framesAvailable() > 0;
    });
    std::printf("16 MiB line without a line end, then a frame: frame after %lld ms, "
                "resident set grew by %lld KiB at most\n",
                static_cast<long long>(clock.elapsed()), static_cast<long long>(peak - before));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    roundTrip(requests);
    overLongLine();
    return 0;
}
