/*
 * Tests VirtualBusServer, the host of a line-based virtual CAN bus; VirtualBusDevice, a client of
 * it; and two programs from ORVALIX_BIN_DIR that host the bus themselves. Clients subscribe with
 * "connect:<channel>" and send "channel:frame" lines. The server checks each line with
 * isWellFormed and passes frame lines, without the channel prefix, only to the other clients on
 * that channel. Malformed lines are dropped and logged under a per-client and an overall cap.
 * kMalformed is sent by a "hostile" client in several tests, and peers are raw QTcpSockets or
 * devices from Qt's virtualcan plugin, with QTRY_ macros waiting for the event loop to deliver.
 */
#include "PrivateBus.h"
#include "VirtualBusDevice.h"
#include "VirtualBusServer.h"
#include "can/CanDevice.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

// Lines a hostile or broken client may send; none may reach another client.
const QList<QByteArray> kMalformed = {
    "can0:garbage",    "garbage",           "can0:1#X",    "can0:1#X#01#02", "can0:x1#X#01",
    "can0:1#Q#01",     "can0:1#XX#01",      "can0:1#X#0",  "can0:1#X#zz",    "can0:1#X#010203040506070809",
    "can0:2048##01",   "can0:536870912#X#", "cann:1#X#01", ":1#X#01",        "connect:",
    "connect:garbage", "disconnect:vcan0",  "can0:#X#01",  "can0:1##01\x01", "can0:-1#X#01",
};

// Returns null if no connection is made within three seconds. An empty channel sends no connect
// line, so the socket can only send and is never forwarded frames.
std::unique_ptr<QTcpSocket> rawClient(quint16 port, const QByteArray &channel)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(3000))
        return nullptr;
    if (!channel.isEmpty())
        socket->write("connect:" + channel + "\n");
    return socket;
}

// Goes through Qt's virtualcan plugin; returns null if the device cannot be created or fails to
// connect, and the error text is not kept.
std::unique_ptr<QCanBusDevice> qtClient(const QString &interface)
{
    QString error;
    std::unique_ptr<QCanBusDevice> device(QCanBus::instance()->createDevice("virtualcan", interface, &error));
    if (device && !device->connectDevice())
        device.reset();
    return device;
}

// Marks the frame extended, so identifiers wider than the standard range keep that format on the
// way through.
QCanBusFrame extended(quint32 id, const QByteArray &payload)
{
    QCanBusFrame frame(id, payload);
    frame.setExtendedFrameFormat(true);
    return frame;
}

} // namespace

// The validating host of the virtual bus: the plugin's line protocol, but
// only well-formed lines go on, and a hostile client brings nobody down.
class TestVirtualBusServer : public QObject
{
    Q_OBJECT

private slots:
    // Turns off qt.canbus logging before any test creates a device.
    void initTestCase() { qputenv("QT_LOGGING_RULES", "qt.canbus*=false"); }

    // Rows pair a line with whether isWellFormed must accept it. "can1:2047##" is accepted but
    // "can0:2048##01" is not; flexible data takes 64 bytes (128 hex digits), while nine bytes of
    // plain data are refused.
    void lines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("extended frame") << QByteArray("can0:402653184#X#00000000ffffffff") << true;
        QTest::newRow("standard, empty") << QByteArray("can1:2047##") << true;
        QTest::newRow("remote") << QByteArray("can0:123#R#") << true;
        QTest::newRow("upper-case hex") << QByteArray("can0:1#X#AABB") << true;
        QTest::newRow("flexible data, 64 bytes") << QByteArray("can0:1#XF#" + QByteArray(128, 'a')) << true;
        QTest::newRow("connect") << QByteArray("connect:can0") << true;
        QTest::newRow("disconnect") << QByteArray("disconnect:can1") << true;
        for (const QByteArray &line : kMalformed)
            QTest::newRow(line.constData()) << line << false;
    }
    void lines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, wellFormed);
        QCOMPARE(VirtualBusServer::isWellFormed(line), wellFormed);
    }

    void forwardsWellFormedLinesToTheirChannel()
    {
        VirtualBusServer server;
        QStringList log;
        server.setLog([&log](const QString &text) { log << text; });
        QVERIFY(server.listen(0));
        auto sender = rawClient(server.port(), "can0");
        auto same = rawClient(server.port(), "can0");
        auto other = rawClient(server.port(), "can1");
        QVERIFY(sender && same && other);
        QTest::qWait(100);

        for (const QByteArray &line : kMalformed)
            sender->write(line + "\n");
        // The empty line between the two good ones is skipped, and each good line goes only to its
        // own channel.
        sender->write("can0:1#X#01\n\ncan1:5##\n");
        QTRY_COMPARE(same->bytesAvailable(), qint64(QByteArray("1#X#01\n").size()));
        QTRY_COMPARE(other->bytesAvailable(), qint64(QByteArray("5##\n").size()));
        QCOMPARE(same->readAll(), QByteArray("1#X#01\n"));
        QCOMPARE(other->readAll(), QByteArray("5##\n"));
        // Nothing goes back to the sender; the log is bounded per client.
        QTest::qWait(50);
        QCOMPARE(sender->bytesAvailable(), qint64(0));
        // Twenty malformed lines leave ten log entries; the tenth is the notice that this client's
        // further drops are not logged.
        QCOMPARE(log.size(), 10);
        QVERIFY(log.first().startsWith("VirtualBusServer: dropped malformed line from client 127.0.0.1:"));
        QVERIFY(log.first().endsWith(": can0:garbage"));
        QVERIFY(log.last().endsWith("(further dropped lines of this client are not logged)"));
    }

    // Clients that keep coming back with bad lines leave a bounded log.
    void returningClientsLeaveABoundedLog()
    {
        VirtualBusServer server;
        QStringList log;
        server.setLog([&log](const QString &text) { log << text; });
        QVERIFY(server.listen(0));
        // Each round a new client sends the 20 malformed lines. The log grows by ten per round
        // until it reaches 100 after round 9; rounds 10 to 14 add nothing, and the last entry
        // becomes the overall notice.
        for (int round = 0; round < 15; ++round) {
            auto client = rawClient(server.port(), "can0");
            QVERIFY(client);
            for (const QByteArray &line : kMalformed)
                client->write(line + "\n");
            QVERIFY(client->waitForBytesWritten(1000));
            QTRY_COMPARE(log.size(), qMin(10 * (round + 1), 100));
        }
        QVERIFY(log.last().endsWith("(further dropped lines are not logged)"));
    }

    void overLongLineCutsTheClientOff()
    {
        VirtualBusServer server;
        QStringList log;
        server.setLog([&log](const QString &text) { log << text; });
        QVERIFY(server.listen(0));
        auto flood = rawClient(server.port(), "can0");
        QVERIFY(flood);
        // 4096 bytes with no newline: the server closes the connection and logs once.
        flood->write(QByteArray(4096, '1'));
        QTRY_COMPARE(flood->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().startsWith("VirtualBusServer: dropped over-long line"));
    }

    // A subscriber that stops reading loses frames, and the server says so,
    // instead of buffering for it without bound.
    void subscriberThatStopsReadingLosesFrames()
    {
        VirtualBusServer server;
        QStringList log;
        server.setLog([&log](const QString &text) { log << text; });
        QVERIFY(server.listen(0));
        QTcpSocket stalled;
        stalled.connectToHost(QHostAddress::LocalHost, server.port());
        // A small window and nothing taken from it: the stall reaches the
        // server after a few kilobytes.
        stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        stalled.setReadBufferSize(16);
        QVERIFY(stalled.waitForConnected(3000));
        stalled.write("connect:can0\n");
        auto sender = rawClient(server.port(), QByteArray());
        QVERIFY(sender);
        QTest::qWait(100);

        const QByteArray line = "can0:418448256#X#0102030405060708\n";
        const QByteArray burst = line.repeated(1000);
        const auto logged = [&log](const char *what) {
            return std::any_of(log.cbegin(), log.cend(),
                               [what](const QString &text) { return text.contains(what); });
        };
        // Bursts of a thousand lines, at most 2000 of them, until the server reports that the
        // stalled client is not reading.
        for (int round = 0; round < 2000 && !logged("is not reading"); ++round) {
            sender->write(burst);
            QTest::qWait(5);
        }
        QVERIFY2(logged("is not reading"), qPrintable(log.join('\n')));
        QVERIFY(log.last().startsWith("VirtualBusServer: client 127.0.0.1:"));

        // Once it reads again it gets frames again, and learns how many it lost.
        // The sender's own backlog of the flood reaches the server first; a
        // new line goes only once it has, so a slow (sanitized, loaded)
        // server is not kept behind for ever.
        stalled.setReadBufferSize(0);
        QElapsedTimer draining;
        draining.start();
        // Reads the stalled socket until the server logs that it reads again, giving up after two
        // minutes.
        while (!logged("reads again") && draining.elapsed() < 120000) {
            stalled.readAll();
            if (sender->bytesToWrite() == 0)
                sender->write(line);
            QTest::qWait(5);
        }
        QVERIFY2(logged("reads again"), qPrintable(log.join('\n')));
        const QRegularExpression lost("reads again: (\\d+) frames were dropped");
        const QString last = log.filter(lost).value(0);
        // The recovery message must report a count of dropped frames greater than zero.
        QVERIFY(lost.match(last).captured(1).toLongLong() > 0);
        // One stall gives one "is not reading" message, however many frames it costs.
        QCOMPARE(log.filter("is not reading").size(), 1);
    }

    // Qt's own clients join it unchanged, and survive a hostile neighbour.
    void qtClientsJoinAndSurviveHostileLines()
    {
        VirtualBusServer server;
        server.setLog([](const QString &) {});
        QVERIFY(server.listen(0));
        const QString interface = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(server.port());
        auto first = qtClient(interface);
        auto second = qtClient(interface);
        QVERIFY(first && second);
        QTRY_COMPARE(first->state(), QCanBusDevice::ConnectedState);
        QTRY_COMPARE(second->state(), QCanBusDevice::ConnectedState);
        auto hostile = rawClient(server.port(), "can0");
        QVERIFY(hostile);
        QTest::qWait(100);

        for (const QByteArray &line : kMalformed)
            hostile->write(line + "\n");
        // After twenty malformed lines a good line still reaches the Qt client, and 33587203
        // arrives as an extended id.
        hostile->write("can0:33587203#X#0a0b0c\n");
        QTRY_COMPARE(first->framesAvailable(), 1);
        QCOMPARE(first->readFrame().payload(), QByteArray::fromHex("0a0b0c"));

        QVERIFY(first->writeFrame(extended(0x18F10380, QByteArray::fromHex("2a"))));
        QTRY_VERIFY(second->framesAvailable() >= 1);
        second->readFrame(); // the hostile client's frame
        QTRY_COMPARE(second->framesAvailable(), 1);
        const QCanBusFrame frame = second->readFrame();
        QCOMPARE(frame.frameId(), 0x18F10380u);
        QVERIFY(frame.hasExtendedFrameFormat());
        // The raw client gets the Qt client's frame as a line: 418448256 is 0x18F10380 written in
        // decimal, with X for extended format.
        QTRY_COMPARE(hostile->bytesAvailable(), qint64(QByteArray("418448256#X#2a\n").size()));
        QCOMPARE(hostile->readAll(), QByteArray("418448256#X#2a\n"));
    }

    // Our own client of the bus: whatever its host forwards, malformed
    // lines are dropped and the good ones still arrive.
    void deviceDropsMalformedLinesFromItsHost()
    {
        QTcpServer host;
        QVERIFY(host.listen(QHostAddress::LocalHost, 0));
        VirtualBusDevice device(QStringLiteral("tcp://127.0.0.1:%1/can1").arg(host.serverPort()));
        QVERIFY(device.connectDevice());
        QTRY_VERIFY(host.hasPendingConnections());
        std::unique_ptr<QTcpSocket> client(host.nextPendingConnection());
        QTRY_COMPARE(device.state(), QCanBusDevice::ConnectedState);
        QTRY_VERIFY(client->canReadLine());
        // The device subscribes with a connect line before anything else.
        QCOMPARE(client->readLine(), QByteArray("connect:can1\n"));

        // Lines as the host forwards them: no channel in front.
        const QList<QByteArray> malformed = {"garbage",     "1#X",
                                             "1#X#01#02",   "x1#X#01",
                                             "1#Q#01",      "1#XX#01",
                                             "1#X#0",       "1#X#zz",
                                             "2048##01",    "536870912#X#",
                                             "#X#01",       "-1#X#01",
                                             "can0:1#X#01", "1#X#010203040506070809"};
        for (const QByteArray &line : malformed)
            client->write(line + "\n");
        client->write("33587203#X#0a0b0c\n291#R#\n");
        // Of all these lines, only the two good ones become frames.
        QTRY_COMPARE(device.framesAvailable(), 2);
        const QCanBusFrame data = device.readFrame();
        // The line carried 33587203, which is 0x02008003 in decimal; 291 in the remote line is
        // 0x123.
        QCOMPARE(data.frameId(), 0x02008003u);
        QVERIFY(data.hasExtendedFrameFormat());
        QCOMPARE(data.payload(), QByteArray::fromHex("0a0b0c"));
        const QCanBusFrame remote = device.readFrame();
        QCOMPARE(remote.frameType(), QCanBusFrame::RemoteRequestFrame);
        QCOMPARE(remote.frameId(), 0x123u);

        QVERIFY(device.writeFrame(extended(0x18F10380, QByteArray::fromHex("2a"))));
        QTRY_VERIFY(client->canReadLine());
        // The device's own lines to its host carry the channel prefix, unlike the lines the host
        // sends it.
        QCOMPARE(client->readLine(), QByteArray("can1:418448256#X#2a\n"));

        client->close();
        QTRY_COMPARE(device.state(), QCanBusDevice::UnconnectedState);
        // Once the host closes, the device turns unconnected and refuses further writes.
        QVERIFY(!device.writeFrame(extended(0x18F10380, QByteArray::fromHex("2a"))));
    }

    // An over-long line from the host, however long, is dropped whole: its
    // tail is not taken for a frame, and the line after it is.
    void deviceDropsAnOverLongLineWhole_data()
    {
        QTest::addColumn<int>("length");
        // The tail lands where a reader of 257-byte pieces starts anew.
        QTest::newRow("four pieces") << 4 * 257;
        QTest::newRow("16 MiB") << 16 * 1024 * 1024;
    }
    void deviceDropsAnOverLongLineWhole()
    {
        QFETCH(int, length);
        QTcpServer host;
        QVERIFY(host.listen(QHostAddress::LocalHost, 0));
        VirtualBusDevice device(QStringLiteral("tcp://127.0.0.1:%1/can0").arg(host.serverPort()));
        QVERIFY(device.connectDevice());
        QTRY_VERIFY(host.hasPendingConnections());
        std::unique_ptr<QTcpSocket> client(host.nextPendingConnection());
        QTRY_COMPARE(device.state(), QCanBusDevice::ConnectedState);

        // The run of 'f' has no newline before "7#X#03", so that frame is part of the over-long
        // line and must not appear; frames 1 and 2 around it must.
        client->write("1#X#01\n" + QByteArray(length, 'f') + "7#X#03\n2#X#02\n");
        QTRY_COMPARE_WITH_TIMEOUT(device.framesAvailable(), 2, 60000);
        QCOMPARE(device.readFrame().frameId(), 1u);
        QCOMPARE(device.readFrame().frameId(), 2u);
        // The whole over-long line counts as one dropped line, however many pieces it arrived in.
        QCOMPARE(device.droppedLines(), qint64(1));
    }

    void deviceRefusesUnusableInterfaces_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::newRow("other scheme") << "garbage://";
        QTest::newRow("no channel") << "tcp://127.0.0.1:1/";
        QTest::newRow("channel name") << "vcan0";
    }
    // Each interface must make connectDevice fail, leave the device unconnected and set an error
    // string.
    void deviceRefusesUnusableInterfaces()
    {
        QFETCH(QString, interface);
        VirtualBusDevice device(interface);
        QVERIFY(!device.connectDevice());
        QCOMPARE(device.state(), QCanBusDevice::UnconnectedState);
        QVERIFY(!device.errorString().isEmpty());
    }

    // busbridge, first on the port, hosts the bus itself: a hostile client
    // does not bring down the program's device or a Qt peer in the process.
    void busbridgeHostsTheBus()
    {
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        const PrivateBus bus;
        QVERIFY(bus.isValid());
        // selectForBusbridge is called before the device opens, so busbridge is first on the bus's
        // port.
        bus.selectForBusbridge();
        // ORVALIX_VCI names the busbridge library only for this open and is unset right after it.
        qputenv("ORVALIX_VCI", QDir(binDir).filePath("busbridge").toUtf8());
        CanDevice device;
        QSignalSpy spy(&device, &CanDevice::newData);
        QCOMPARE(device.open(20, 0, true, 0, 250), 0);
        qunsetenv("ORVALIX_VCI");

        auto peer = qtClient(bus.interfaceName());
        QVERIFY(peer);
        QTRY_COMPARE(peer->state(), QCanBusDevice::ConnectedState);
        auto hostile = rawClient(bus.port(), "can0");
        QVERIFY(hostile);
        QTest::qWait(100);
        for (const QByteArray &line : kMalformed)
            hostile->write(line + "\n");
        QVERIFY(peer->writeFrame(extended(0x02008003, QByteArray::fromHex("01f40bb8c83e8001"))));
        QTRY_COMPARE(spy.count(), 1);
        // The second argument of newData is the payload, compared with what the Qt peer wrote.
        QCOMPARE(spy.at(0).at(1).toByteArray(), QByteArray::fromHex("01f40bb8c83e8001"));
        device.writeData(0x18F10380, QByteArray::fromHex("2a"));
        QTRY_COMPARE(peer->framesAvailable(), 1);
        device.close();
    }

    // The simulator hosts the bus the same way, and refuses interfaces the
    // virtual bus cannot use.
    void simulatorHostsTheBus()
    {
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        const QString simulator = QDir(binDir).filePath("orvalix-sim");
        // For each interface the virtual bus cannot use, the simulator must exit with code 2 and
        // name the --interface option on stderr.
        for (const QString &bad : {QStringLiteral("garbage://"), QStringLiteral("tcp://999.1.1.1:1/can0")}) {
            QProcess refused;
            refused.start(simulator, {"--interface", bad});
            QVERIFY(refused.waitForFinished(10000));
            QCOMPARE(refused.exitCode(), 2);
            QVERIFY(refused.readAllStandardError().contains("--interface"));
        }

        const PrivateBus bus;
        QVERIFY(bus.isValid());
        QProcess sim;
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(simulator, {"--interface", bus.interfaceName(), "--period", "50", "--batteries", "1"});
        QVERIFY(sim.waitForStarted(5000));
        // Waits up to five seconds for the simulator to accept connections; the probe client sends
        // nothing and is dropped at once.
        QTRY_VERIFY_WITH_TIMEOUT(rawClient(bus.port(), {}) != nullptr, 5000);
        auto hostile = rawClient(bus.port(), "can0");
        QVERIFY(hostile);
        for (const QByteArray &line : kMalformed)
            hostile->write(line + "\n");
        hostile->flush();
        auto peer = qtClient(bus.interfaceName());
        QVERIFY(peer);
        // After the hostile lines the peer must still receive frames from the simulator, and the
        // simulator must still be running.
        QTRY_VERIFY_WITH_TIMEOUT(peer->framesAvailable() > 26, 5000);
        QCOMPARE(sim.state(), QProcess::Running);
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        // terminate() must lead to a normal exit within five seconds.
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    }
};

QTEST_GUILESS_MAIN(TestVirtualBusServer)
#include "tst_virtualbusserver.moc"
