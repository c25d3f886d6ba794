/*
 * Tests the library's VCI functions against Qt's virtual CAN bus. initTestCase writes
 * busbridge.ini to a temporary directory, points ORVALIX_BUSBRIDGE_CONFIG at it, starts device 0,
 * and connects a Qt peer device to the same bus. Each slot then moves frames between the peer and
 * the library, or drives other device numbers whose ini sections send them to an unused port or an
 * unknown plugin. init empties both sides before every slot, since frames a slot leaves behind
 * would otherwise be counted by the next one. One slot reruns this binary as a child with
 * kChildVariable set; only openAndExit does work there, and the parent checks its output.
 */
#include <vci.h>

#include <QCanBus>
#include <QCanBusDevice>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

// busbridge end to end on Qt's virtual CAN bus, on a private TCP port.
// Qt keeps one virtual bus server per process, bound to the first port
// used, so every test here shares the port picked at start. The library
// opens first, so the server lives in the library's own thread and the
// test thread may block in VCI_Receive.

namespace {

// The library ignores the device type; the calls below use all the types
// the GUI program knows.
constexpr uint32_t kTypeA = 4;
// Used on the same device numbers as kTypeA below, so a channel opened under one type also answers
// under the other.
constexpr uint32_t kTypeB = 20;

quint16 freePort()
{
    // Listening on port 0 lets the system pick a free port. The probe closes when it goes out of
    // scope, which leaves the port unbound for the bus.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

VciFrame vciFrame(uint32_t id, bool extended, const QByteArray &data)
{
    VciFrame f = {};
    f.identifier = id;
    f.extended = extended ? 1 : 0;
    // The length follows the data, so a one-character literal gives a one-byte frame and an empty
    // literal a zero-length frame.
    f.length = static_cast<uint8_t>(data.size());
    std::copy(data.cbegin(), data.cend(), f.payload);
    return f;
}

// Set only in the child's environment; every slot that relies on the parent's setup checks it and
// returns or skips.
const char *const kChildVariable = "ORVALIX_BUSBRIDGE_CHILD";

// Calls made while the process exits, after the library's own exit
// handlers ran: they must fail, not build anything or crash.
void callLateInTheExit()
{
    VciFrame frame = {};
    frame.length = 1;
    VciBoardInfo info = {};
    // The parent test expects all five results to be 0.
    std::printf("late calls: %u %u %u %u %u\n", VCI_OpenDevice(kTypeA, 1, 0), VCI_StartCAN(kTypeA, 0, 0),
                VCI_Transmit(kTypeA, 0, 0, &frame, 1), VCI_ReadBoardInfo(kTypeA, 0, &info),
                VCI_CloseDevice(kTypeA, 0));
    std::fflush(stdout);
}

bool startChannel(uint32_t type, uint32_t device)
{
    VciInitConfig config = {};
    config.acceptanceMask = 0xFFFFFFFF;
    config.filterMode = 1;
    config.timing0 = 0x01;
    config.timing1 = 0x1C;
    // Stops at the first call that fails, so a false result can leave the device open but not
    // started.
    return VCI_OpenDevice(type, device, 0) == 1 && VCI_InitCAN(type, device, 0, &config) == 1 &&
           VCI_ClearBuffer(type, device, 0) == 1 && VCI_StartCAN(type, device, 0) == 1;
}

} // namespace

class TestBusBridge : public QObject
{
    Q_OBJECT

private:
    // Holds busbridge.ini for the whole run; ORVALIX_BUSBRIDGE_CONFIG points into it.
    QTemporaryDir mDir;
    quint16 mPort = 0;
    // Chosen anew by writeConfig; device 2's section points at it.
    quint16 mUnusedPort = 0;
    // Qt's own device on the shared bus, the other end of every frame test.
    std::unique_ptr<QCanBusDevice> mPeer;

    // Lets the peer's socket flush until the library has that many frames.
    bool waitForQueued(uint32_t count)
    {
        QElapsedTimer timer;
        timer.start();
        // qWait keeps the event loop turning, which lets the peer's socket send while the library
        // counts.
        while (VCI_GetReceiveNum(kTypeA, 0, 0) < count && timer.elapsed() < 5000)
            QTest::qWait(5);
        // True only for exactly count frames, so extra frames fail as much as missing ones.
        return VCI_GetReceiveNum(kTypeA, 0, 0) == count;
    }

    // The log line that names a channel's interface and where the choice
    // came from.
    QRegularExpression busLine(quint16 port, const char *outcome) const
    {
        // The ini path is escaped because a temporary path may contain regex characters; the
        // outcome text is used as a pattern unchanged.
        return QRegularExpression(
            QStringLiteral("^virtualcan tcp://localhost:%1/can0 : %2 \\(set in %3\\)$")
                .arg(port)
                .arg(QLatin1String(outcome), QRegularExpression::escape(mDir.filePath("busbridge.ini"))));
    }

    void writeConfig()
    {
        mUnusedPort = freePort();
        QFile ini(mDir.filePath("busbridge.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Devices without a section use the default on the shared port. Device 2 points at
        // mUnusedPort, where nothing serves a bus. Device 3 keeps the default interface but names
        // a plugin that does not exist.
        ini.write(QStringLiteral("[default]\nplugin=virtualcan\ninterface=tcp://localhost:%1/can0\n"
                                 "[device2.channel0]\ninterface=tcp://localhost:%2/can0\n"
                                 "[device3.channel0]\nplugin=nosuchplugin\n")
                      .arg(mPort)
                      .arg(mUnusedPort)
                      .toUtf8());
    }

private slots:
    void initTestCase()
    {
        // In the child process none of this setup runs; only openAndExit uses the library there.
        if (!qEnvironmentVariableIsEmpty(kChildVariable))
            return;
        QVERIFY(mDir.isValid());
        mPort = freePort();
        writeConfig();
        qputenv("ORVALIX_BUSBRIDGE_CONFIG", mDir.filePath("busbridge.ini").toUtf8());

        // Must come before startChannel, which logs this line as the channel goes on the bus.
        QTest::ignoreMessage(QtInfoMsg, busLine(mPort, "on the bus"));
        QVERIFY(startChannel(kTypeA, 0));
        // Qt itself takes only an address literal as the host.
        QString error;
        mPeer.reset(QCanBus::instance()->createDevice(
            "virtualcan", QStringLiteral("tcp://127.0.0.1:%1/can0").arg(mPort), &error));
        QVERIFY2(mPeer, qPrintable(error));
        QVERIFY(mPeer->connectDevice());
        QTRY_COMPARE(mPeer->state(), QCanBusDevice::ConnectedState);
    }
    void init()
    {
        if (!qEnvironmentVariableIsEmpty(kChildVariable))
            return;
        QCOMPARE(VCI_ClearBuffer(kTypeA, 0, 0), 1u);
        // The peer is drained too, so a frame left by an earlier slot cannot make a later
        // framesAvailable check pass early.
        while (mPeer->framesAvailable() > 0)
            mPeer->readFrame();
    }
    void cleanupTestCase()
    {
        if (!qEnvironmentVariableIsEmpty(kChildVariable))
            return;
        // The peer disconnects while device 0, and with it the bus server in the library's thread,
        // is still open.
        mPeer.reset();
        QCOMPARE(VCI_CloseDevice(kTypeA, 0), 1u);
    }

    void peerFrameArrivesThroughReceive_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("extended, 8 bytes") << 0x18F18003u << true << QByteArray::fromHex("0102030405060708");
        QTest::newRow("standard, 3 bytes") << 0x123u << false << QByteArray::fromHex("aa55ff");
        QTest::newRow("extended low id, empty") << 0x5u << true << QByteArray();
    }
    void peerFrameArrivesThroughReceive()
    {
        QFETCH(uint, id);
        QFETCH(bool, extended);
        QFETCH(QByteArray, payload);
        QCanBusFrame frame(id, payload);
        frame.setExtendedFrameFormat(extended);
        QVERIFY(mPeer->writeFrame(frame));
        QVERIFY(waitForQueued(1));

        VciFrame received[4] = {};
        // Device 0 was opened with kTypeA, so reading it with kTypeB shows the type plays no part.
        // A wait time of 0 takes only what is already queued.
        QCOMPARE(VCI_Receive(kTypeB, 0, 0, received, 4, 0), 1u);
        QCOMPARE(received[0].identifier, id);
        QCOMPARE(received[0].extended, uint8_t(extended ? 1 : 0));
        QCOMPARE(received[0].remote, uint8_t(0));
        QCOMPARE(received[0].timestampValid, uint8_t(1));
        QCOMPARE(int(received[0].length), payload.size());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(received[0].payload), payload.size()), payload);
    }

    void transmittedFrameArrivesAtPeer_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("extended, 8 bytes") << 0x18F10380u << true << QByteArray::fromHex("aa5501020304ff00");
        QTest::newRow("standard, 2 bytes") << 0x7FFu << false << QByteArray::fromHex("0102");
    }
    void transmittedFrameArrivesAtPeer()
    {
        QFETCH(uint, id);
        QFETCH(bool, extended);
        QFETCH(QByteArray, payload);
        const VciFrame frame = vciFrame(id, extended, payload);
        QCOMPARE(VCI_Transmit(kTypeB, 0, 0, &frame, 1), 1u);
        QTRY_COMPARE(mPeer->framesAvailable(), 1);
        const QCanBusFrame received = mPeer->readFrame();
        QCOMPARE(received.frameId(), id);
        QCOMPARE(received.hasExtendedFrameFormat(), extended);
        QCOMPARE(received.payload(), payload);
    }

    void transmitCountsFramesUpToTheFirstInvalid()
    {
        const VciFrame frames[] = {vciFrame(0x100, false, "\x01"), vciFrame(0x800, false, "\x02"),
                                   vciFrame(0x101, false, "\x03")};
        // 0x800 does not fit an 11-bit standard identifier, so only the first frame counts, and
        // the third, though valid, is not sent either.
        QCOMPARE(VCI_Transmit(kTypeA, 0, 0, frames, 3), 1u);
        VciFrame tooLong = vciFrame(0x100, false, "");
        tooLong.length = 9;
        // A length of 9 is refused outright and nothing is sent, so the peer receives only 0x100.
        QCOMPARE(VCI_Transmit(kTypeA, 0, 0, &tooLong, 1), 0u);
        QTRY_COMPARE(mPeer->framesAvailable(), 1);
        QCOMPARE(mPeer->readFrame().frameId(), 0x100u);
    }

    void capacitySmallerThanQueueKeepsTheRest()
    {
        for (uint32_t i = 0; i < 5; ++i)
            QVERIFY(mPeer->writeFrame(QCanBusFrame(0x18000000 + i, QByteArray(1, char(i)))));
        QVERIFY(waitForQueued(5));
        VciFrame received[10] = {};
        // With room for two of the five frames, two come out and three stay. The rest come out in
        // the order sent, ids 0x18000000 to 0x18000004.
        QCOMPARE(VCI_Receive(kTypeA, 0, 0, received, 2, 0), 2u);
        QCOMPARE(VCI_GetReceiveNum(kTypeA, 0, 0), 3u);
        QCOMPARE(VCI_Receive(kTypeA, 0, 0, received + 2, 10, 0), 3u);
        for (uint32_t i = 0; i < 5; ++i)
            QCOMPARE(received[i].identifier, 0x18000000 + i);
    }

    void clearBufferEmptiesTheQueue()
    {
        QVERIFY(mPeer->writeFrame(QCanBusFrame(0x18000001, QByteArray(1, '\x01'))));
        QVERIFY(waitForQueued(1));
        QCOMPARE(VCI_ClearBuffer(kTypeA, 0, 0), 1u);
        QCOMPARE(VCI_GetReceiveNum(kTypeA, 0, 0), 0u);
    }

    void receiveHonoursTheWaitTime()
    {
        VciFrame received[4] = {};
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(VCI_Receive(kTypeA, 0, 0, received, 4, 0), 0u);
        // A wait of 0 returns at once; a 150 ms wait must block for at least 140 ms.
        QVERIFY(timer.elapsed() < 100);

        timer.restart();
        QCOMPARE(VCI_Receive(kTypeA, 0, 0, received, 4, 150), 0u);
        QVERIFY(timer.elapsed() >= 140);

        // A second device of the library on the same bus sends while this
        // thread waits: -1 waits until the frame is there, a value ends early.
        QVERIFY(startChannel(kTypeB, 1));
        for (const int32_t wait : {-1, 5000}) {
            std::thread sender([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const VciFrame frame = vciFrame(0x18F18003, true, "\x01\x02");
                VCI_Transmit(kTypeB, 1, 0, &frame, 1);
            });
            timer.restart();
            const uint32_t count = VCI_Receive(kTypeA, 0, 0, received, 4, wait);
            const qint64 elapsed = timer.elapsed();
            sender.join();
            QCOMPARE(count, 1u);
            QCOMPARE(received[0].identifier, 0x18F18003u);
            // At least 90 ms shows the call waited through the sender's 100 ms delay; under 4000
            // ms shows the 5000 ms wait ended when the frame arrived.
            QVERIFY2(elapsed >= 90 && elapsed < 4000, qPrintable(QString::number(elapsed)));
        }
        QCOMPARE(VCI_CloseDevice(kTypeB, 1), 1u);
    }

    void closeWakesAWaitingReceive()
    {
        QVERIFY(startChannel(kTypeA, 4));
        std::thread closer([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            VCI_CloseDevice(kTypeA, 4);
        });
        VciFrame received[1] = {};
        // If close did not wake a wait of -1, this call and the whole test would never return.
        QCOMPARE(VCI_Receive(kTypeA, 4, 0, received, 1, -1), 0u);
        closer.join();
    }

    void closedDeviceRefusesEveryCall()
    {
        QVERIFY(startChannel(kTypeA, 5));
        QCOMPARE(VCI_CloseDevice(kTypeA, 5), 1u);
        VciInitConfig config = {};
        VciFrame frames[1] = {};
        VciBoardInfo info = {};
        VciErrorInfo error = {};
        VciChannelStatus status = {};
        uint32_t word = 0;
        // A second close of the same device fails like every other call.
        QCOMPARE(VCI_CloseDevice(kTypeA, 5), 0u);
        QCOMPARE(VCI_InitCAN(kTypeA, 5, 0, &config), 0u);
        QCOMPARE(VCI_StartCAN(kTypeA, 5, 0), 0u);
        QCOMPARE(VCI_ResetCAN(kTypeA, 5, 0), 0u);
        QCOMPARE(VCI_ClearBuffer(kTypeA, 5, 0), 0u);
        QCOMPARE(VCI_Transmit(kTypeA, 5, 0, frames, 1), 0u);
        QCOMPARE(VCI_Receive(kTypeA, 5, 0, frames, 1, 0), 0u);
        QCOMPARE(VCI_GetReceiveNum(kTypeA, 5, 0), 0u);
        QCOMPARE(VCI_ReadErrInfo(kTypeA, 5, 0, &error), 0u);
        QCOMPARE(VCI_ReadCANStatus(kTypeA, 5, 0, &status), 0u);
        QCOMPARE(VCI_SetReference(kTypeA, 5, 0, 0, &word), 0u);
        QCOMPARE(VCI_ReadBoardInfo(kTypeA, 5, &info), 0u);
    }

    // A program that ends while a channel is open, with calls still coming
    // after the library's exit handlers: the process ends normally and the
    // late calls all fail.
    void callsDuringTheExitFail()
    {
        if (!qEnvironmentVariableIsEmpty(kChildVariable))
            QSKIP("the parent's test");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable, QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        // Runs this same binary with the slot name as argument, so QtTest runs only openAndExit in
        // the child, with the child variable set.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("openAndExit")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // A normal exit with code 0 shows the late calls did not crash; the zeros show that each
        // one failed.
        QVERIFY(child.readAllStandardOutput().contains("late calls: 0 0 0 0 0\n"));
    }

    void openAndExit()
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            QSKIP("runs only as the child of callsDuringTheExitFail");
        // Registered before the library's first use, so it runs after the
        // library's exit handlers.
        std::atexit(&callLateInTheExit);
        // The channel is still open when the slot returns, so the child exits with it open.
        QVERIFY(startChannel(kTypeA, 0));
    }

    void openingAndAddressing()
    {
        // Type 21 reaches device 0, which initTestCase opened with kTypeA.
        QCOMPARE(VCI_OpenDevice(21, 0, 0), 1u); // already open: 1, nothing changes
        // Device 8 is refused, while devices up to 7 open in other slots.
        QCOMPARE(VCI_OpenDevice(kTypeA, 8, 0), 0u);
        // Device 5 was closed by closedDeviceRefusesEveryCall, which runs earlier in declaration
        // order.
        QCOMPARE(VCI_CloseDevice(kTypeA, 5), 0u);
        QCOMPARE(VCI_StartCAN(kTypeA, 5, 0), 0u);
        VciFrame frames[1] = {};
        QCOMPARE(VCI_Receive(kTypeA, 5, 0, frames, 1, 100), 0u);
        QCOMPARE(VCI_Transmit(kTypeA, 5, 0, frames, 1), 0u);
        // Channel 8 of an open device is refused.
        QCOMPARE(VCI_GetReceiveNum(kTypeA, 0, 8), 0u);
        QCOMPARE(VCI_InitCAN(kTypeA, 0, 0, nullptr), 0u);
        // The channel is still on the bus after all that.
        QVERIFY(mPeer->writeFrame(QCanBusFrame(0x321, QByteArray(1, '\x01'))));
        QVERIFY(waitForQueued(1));
    }

    void boardInfoAndReferences()
    {
        VciBoardInfo info;
        // Filling the struct with 0xAB makes any field the call leaves unwritten fail the checks
        // below.
        std::memset(&info, 0xAB, sizeof(info));
        QCOMPARE(VCI_ReadBoardInfo(kTypeA, 0, &info), 1u);
        // QByteArray(const char*) reads up to the first NUL, so this also checks that the name is
        // terminated.
        QCOMPARE(QByteArray(info.hardwareType), QByteArray("virtualcan"));
        // The whole serialNumber field must equal at most the first 20 bytes of device 0's
        // interface string.
        QCOMPARE(QByteArray(info.serialNumber, sizeof(info.serialNumber)),
                 QStringLiteral("tcp://localhost:%1/can0").arg(mPort).toUtf8().left(20));
        QCOMPARE(info.reserved[0], uint16_t(0));

        uint32_t word = 0x00060007;
        uint32_t read = 0;
        // Reference 0 cannot be read until it has been set; once set, it reads back the same word.
        // Reference 7 is refused.
        QCOMPARE(VCI_GetReference(kTypeB, 0, 0, 0, &read), 0u);
        QCOMPARE(VCI_SetReference(kTypeB, 0, 0, 0, &word), 1u);
        QCOMPARE(VCI_GetReference(kTypeB, 0, 0, 0, &read), 1u);
        QCOMPARE(read, word);
        QCOMPARE(VCI_SetReference(kTypeB, 0, 0, 7, &word), 0u);

        VciErrorInfo error;
        std::memset(&error, 0xAB, sizeof(error));
        QCOMPARE(VCI_ReadErrInfo(kTypeA, 0, 0, &error), 1u);
        QCOMPARE(error.errorCode, 0u);
        VciChannelStatus status = {};
        QCOMPARE(VCI_ReadCANStatus(kTypeA, 0, 0, &status), 1u);
        QCOMPARE(status.bytes[1], uint8_t(1));
    }

    void resetTakesTheChannelOffTheBus()
    {
        QVERIFY(startChannel(kTypeA, 6));
        const VciFrame frame = vciFrame(0x18F10380, true, "\x01");
        // After a reset the channel refuses to send, but ReadErrInfo still answers.
        QCOMPARE(VCI_ResetCAN(kTypeA, 6, 0), 1u);
        QCOMPARE(VCI_Transmit(kTypeA, 6, 0, &frame, 1), 0u);
        VciErrorInfo error = {};
        QCOMPARE(VCI_ReadErrInfo(kTypeA, 6, 0, &error), 1u);
        QCOMPARE(error.errorCode, 0u); // asked for: no fault
        // Starting again brings the channel back. Its frame stays in the peer's buffer until the
        // next init drains it.
        QCOMPARE(VCI_StartCAN(kTypeA, 6, 0), 1u);
        QCOMPARE(VCI_Transmit(kTypeA, 6, 0, &frame, 1), 1u);
        QTRY_COMPARE(mPeer->framesAvailable(), 1);
        QCOMPARE(VCI_CloseDevice(kTypeA, 6), 1u);
    }

    void unreachableBusIsReportedNotFatal()
    {
        // Device 2 points at a port with no virtual bus server, which the
        // library cannot host either: a socket holds it without listening.
        QTcpSocket blocker;
        // DontShareAddress keeps the library from binding the same port as well.
        QVERIFY(blocker.bind(QHostAddress::LocalHost, mUnusedPort, QAbstractSocket::DontShareAddress));
        VciInitConfig config = {};
        QCOMPARE(VCI_OpenDevice(kTypeA, 2, 0), 1u);
        // Open and init both succeed; the bus is first tried by StartCAN, which fails and logs the
        // warning.
        QCOMPARE(VCI_InitCAN(kTypeA, 2, 0, &config), 1u);
        QTest::ignoreMessage(QtWarningMsg, busLine(mUnusedPort, "could not go on the bus"));
        QCOMPARE(VCI_StartCAN(kTypeA, 2, 0), 0u);
        VciErrorInfo error = {};
        QCOMPARE(VCI_ReadErrInfo(kTypeA, 2, 0, &error), 1u);
        // The failed start leaves a nonzero error code, and the channel refuses to send.
        QVERIFY(error.errorCode != 0);
        const VciFrame frame = vciFrame(0x100, false, "\x01");
        QCOMPARE(VCI_Transmit(kTypeA, 2, 0, &frame, 1), 0u);
        QCOMPARE(VCI_CloseDevice(kTypeA, 2), 1u);

        // Device 3 names a plugin Qt does not have.
        QCOMPARE(VCI_OpenDevice(kTypeA, 3, 0), 1u);
        // An unknown plugin is already refused at init, yet the device still opens and closes.
        QCOMPARE(VCI_InitCAN(kTypeA, 3, 0, &config), 0u);
        QCOMPARE(VCI_StartCAN(kTypeA, 3, 0), 0u);
        QCOMPARE(VCI_CloseDevice(kTypeA, 3), 1u);
    }

    void lostBusConnectionIsReported()
    {
#ifndef VBUS_SENDER
        QSKIP("no sender helper on this platform");
#else
        // Device 7's bus is hosted by another process, which then dies.
        const quint16 port = freePort();
        QFile ini(mDir.filePath("busbridge.ini"));
        QVERIFY(ini.open(QIODevice::Append));
        // Appended while device 0 is running; the new section names the port the helper will host.
        ini.write(
            QStringLiteral("[device7.channel0]\ninterface=tcp://localhost:%1/can0\n").arg(port).toUtf8());
        ini.close();
        QProcess host;
        host.start(VBUS_SENDER, {QString::number(port), "1"});
        // The helper prints ready once it hosts the bus, and device 7 starts only after that.
        QVERIFY(host.waitForReadyRead(5000));
        QCOMPARE(host.readLine().trimmed(), QByteArray("ready"));
        QVERIFY(startChannel(kTypeA, 7));

        host.kill();
        QVERIFY(host.waitForFinished(5000));
        VciErrorInfo error = {};
        QElapsedTimer timer;
        timer.start();
        // Polls every 10 ms for up to 5 s until the lost connection shows up as an error code.
        while (error.errorCode == 0 && timer.elapsed() < 5000) {
            QThread::msleep(10);
            QCOMPARE(VCI_ReadErrInfo(kTypeA, 7, 0, &error), 1u);
        }
        QCOMPARE(error.errorCode, 0x0400u);
        const VciFrame frame = vciFrame(0x100, false, "\x01");
        // After the loss the channel refuses to send, but close still succeeds.
        QCOMPARE(VCI_Transmit(kTypeA, 7, 0, &frame, 1), 0u);
        QCOMPARE(VCI_CloseDevice(kTypeA, 7), 1u);
#endif
    }
};

// Builds a main with only a QCoreApplication. The moc include is needed because the Q_OBJECT class
// is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestBusBridge)
#include "tst_busbridge.moc"
