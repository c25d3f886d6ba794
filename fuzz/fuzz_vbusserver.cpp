// The virtual bus over real sockets. Server: whatever one process sends,
// every line another receives is a frame it can read, and the bus goes on.
// Client: whatever the bus sends, every frame taken came from a whole
// well-formed line, and the client goes on reading.
#include "FuzzSupport.h"
#include "VirtualBusDevice.h"
#include "VirtualBusServer.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using FuzzSupport::require;

namespace {

// This line is sent after every input. Seeing it arrive shows that all of the input before it has
// been dealt with.
const QByteArray kSentinel = "536870911#X#a5c3";
constexpr int kWaitMs = 5000;

// Runs the event loop in slices of at most 5 ms until done() is true. It returns false once
// kWaitMs have passed. done() is tested before each slice, so a condition that is already true
// returns at once.
template <typename Done> bool spinUntil(Done done)
{
    QDeadlineTimer deadline(kWaitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    require(socket->waitForConnected(kWaitMs), "the bus takes a connection");
    return socket;
}

class ServerSide
{
public:
    // Port 0 lets the system pick a free port. The subscriber joins can0 and only ever reads, so
    // it must never be cut off.
    ServerSide()
    {
        mServer.setLog([](const QString &) {});
        require(mServer.listen(0), "the server listens");
        mSubscriber = connectTo(mServer.port());
        mSubscriber->write("connect:can0\n");
        mSubscriber->flush();
    }

    void run(const QByteArray &input)
    {
        // The sender is reconnected only after the server has dropped it, so one connection
        // carries input after input.
        if (!mSender || mSender->state() != QAbstractSocket::ConnectedState)
            mSender = connectTo(mServer.port());
        // The added newline ends any unterminated last line of the input before the sentinel. The
        // sentinel goes out with the channel prefix a sender uses, and the subscriber receives it
        // without that prefix.
        mSender->write(input + "\ncan0:" + kSentinel + '\n');
        mSender->flush();
        bool sentinel = false;
        spinUntil([&] {
            while (mSubscriber->canReadLine()) {
                const QByteArray line = mSubscriber->readLine().trimmed();
                QCanBusFrame frame;
                // Every line forwarded from the input must parse, not only the sentinel.
                require(VirtualBusDevice::parseFrame(line, &frame),
                        "the server passes on only readable frames");
                sentinel = sentinel || line == kSentinel;
            }
            // A sender the server cut off sends nothing more.
            return sentinel || mSender->state() != QAbstractSocket::ConnectedState;
        });
        require(mSubscriber->state() == QAbstractSocket::ConnectedState,
                "a quiet subscriber stays on the bus");
        // A missing sentinel is excused only by a disconnected sender. Otherwise the bus stopped
        // forwarding.
        require(sentinel || mSender->state() != QAbstractSocket::ConnectedState,
                "the bus goes on after any input");
    }

private:
    VirtualBusServer mServer;
    std::unique_ptr<QTcpSocket> mSubscriber;
    std::unique_ptr<QTcpSocket> mSender;
};

class ClientSide
{
public:
    // Here the test plays the bus: a bare QTcpServer on a free local port accepts the device's
    // connection. mPeer is the server end of that connection, and it writes raw input straight to
    // the device. The constructor waits for both the accept and the device's ConnectedState before
    // any run.
    ClientSide()
    {
        require(mHost.listen(QHostAddress::LocalHost, 0), "the host listens");
        mDevice = std::make_unique<VirtualBusDevice>(
            QStringLiteral("tcp://127.0.0.1:%1/can0").arg(mHost.serverPort()));
        require(mDevice->connectDevice(), "the client opens");
        require(spinUntil([&] { return mHost.hasPendingConnections(); }), "the client connects");
        mPeer.reset(mHost.nextPendingConnection());
        require(spinUntil([&] { return mDevice->state() == QCanBusDevice::ConnectedState; }),
                "the client is connected");
    }

    void run(const QByteArray &input)
    {
        // Unlike on the server side, the sentinel has no channel prefix, because a client receives
        // lines as the bus forwards them.
        mPeer->write(input + '\n' + kSentinel + '\n');
        mPeer->flush();
        QCanBusFrame sentinel;
        VirtualBusDevice::parseFrame(kSentinel, &sentinel);
        bool seen = false;
        const bool done = spinUntil([&] {
            for (const QCanBusFrame &frame : mDevice->readAllFrames()) {
                // Frames are matched against the sentinel by their written form, so the sentinel
                // frame is never tested against the input.
                if (VirtualBusDevice::formatFrame(frame) == kSentinel) {
                    seen = true;
                    continue;
                }
                require(cameFromALine(frame, input), "a frame comes from one whole well-formed line");
            }
            return seen;
        });
        require(done, "the client reads on after any input");
    }

private:
    // Frames are compared by their written text. A frame counts as coming from the input when some
    // trimmed line of the input parses to a frame that formats to the same text.
    static bool cameFromALine(const QCanBusFrame &frame, const QByteArray &input)
    {
        const QByteArray written = VirtualBusDevice::formatFrame(frame);
        for (const QByteArray &line : input.split('\n')) {
            QCanBusFrame parsed;
            if (VirtualBusDevice::parseFrame(line.trimmed(), &parsed) &&
                VirtualBusDevice::formatFrame(parsed) == written)
                return true;
        }
        return false;
    }

    QTcpServer mHost;
    std::unique_ptr<VirtualBusDevice> mDevice;
    std::unique_ptr<QTcpSocket> mPeer;
};

} // namespace

// Both sides are static, so the server, sockets and device outlive each input. Inputs therefore
// also test that the bus keeps working after earlier ones. ensureApplication must run before these
// statics are built, since they use sockets and the event loop.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    static ServerSide server;
    static ClientSide client;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    server.run(input);
    client.run(input);
    return 0;
}
