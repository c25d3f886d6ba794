/*
 * Drives the heron library end to end: it is loaded into this process through VciLibrary and talks
 * to a separately started adapter program, while a virtualcan peer on a private bus reads and
 * writes the frames the adapter's channels carry. initTestCase exports the socket and object
 * directories and a D-Bus address, then loads the library and keeps its function table for every
 * test. init connects a fresh peer and waits until the bus forwards its frames. Each test starts
 * the adapter with its own options, and cleanup closes the device, drops the peer and terminates
 * the adapter. A private dbus-daemon takes the system bus's place so one test can send logind's
 * sleep signals.
 */
#include "BusMembership.h"
#include "FourBatteries.h"
#include "PrivateBus.h"
#include "can/BusTiming.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciLibrary.h"
#include "logging/Log.h"

#include <DeviceRegistry.h>

#include <QCanBus>
#include <QCanBusDevice>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Device type passed first to every VCI call here; the device index is always 0.
constexpr uint32_t Type = 4;

// Builds a frame with the extended format set explicitly, so 29-bit ids such as 0x02008003 go out
// as given.
QCanBusFrame extendedFrame(quint32 id, const QByteArray &payload)
{
    QCanBusFrame frame(id, payload);
    frame.setExtendedFrameFormat(true);
    return frame;
}

} // namespace

// heron end to end: the library with the stand-in USB driver in this
// process, the adapter program in another, its channels on a private
// virtual bus.
class TestHeronAdapter : public QObject
{
    Q_OBJECT

private:
    // Taken from ORVALIX_BIN_DIR; holds both the adapter program and the heron library.
    QString mBinDir;
    PrivateBus mBus;
    // The same directory reaches the adapter through --sockets and the library through
    // ORVALIX_HERON_SOCKETS.
    QTemporaryDir mSockets;
    QTemporaryDir mObjects;
    std::unique_ptr<VciLibrary> mLibrary;
    // Function pointers resolved from mLibrary; usable only while mLibrary stays loaded.
    VciFunctions vci;
    std::unique_ptr<QProcess> mAdapter;
    // Recreated by init for every test on mBus's interface.
    std::unique_ptr<QCanBusDevice> mPeer;
    // A bus standing in for the system bus, where this test plays logind.
    QProcess mSystemBus;
    // Stays empty when dbus-daemon printed no address, and systemSleepNotification then skips.
    QString mSystemBusAddress;

    // Succeeds only if the program's first stdout line arrives within 5 s and contains "ready";
    // stderr is forwarded to the test output, so only stdout is read here.
    bool startAdapter(const QStringList &options = {})
    {
        mAdapter = std::make_unique<QProcess>();
        mAdapter->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mAdapter->start(QDir(mBinDir).filePath("orvalix-heron-adapter"),
                        QStringList{"--sockets", mSockets.path()} + options);
        return mAdapter->waitForReadyRead(5000) && mAdapter->readLine().contains("ready");
    }

    // Opens channel at the timing registers BusTiming gives for 250. QCOMPARE in this void helper
    // only returns from the helper on failure, so the caller's test is marked failed but keeps
    // running.
    void startChannel(uint32_t channel)
    {
        const BusTiming::RegisterPair pair = BusTiming::registerPair(250);
        VciInitConfig config{0, 0xFFFFFFFF, 0, 0, pair.timing0, pair.timing1, 0};
        QCOMPARE(vci.initCan(Type, 0, channel, &config), 1u);
        QCOMPARE(vci.startCan(Type, 0, channel), 1u);
    }

    // Pops one entry from the channel's error queue. The struct starts zeroed, so an empty queue,
    // or a failed read, yields 0; callers rely on 0 meaning "nothing more".
    uint32_t nextError(uint32_t channel)
    {
        VciErrorInfo error{};
        vci.readErrInfo(Type, 0, channel, &error);
        return error.errorCode;
    }

    // Frames received on the channel within the time, serving this
    // thread's events between waits.
    QVector<VciFrame> receiveFrames(int wanted, int withinMs, uint32_t channel = 0)
    {
        QVector<VciFrame> frames;
        QElapsedTimer timer;
        timer.start();
        VciFrame batch[16];
        // Whole batches are appended, so the result can hold more than wanted; on timeout it holds
        // fewer.
        while (frames.size() < wanted && timer.elapsed() < withinMs) {
            QTest::qWait(2);
            // Asks for at most 16 frames per call with a wait argument of 10.
            const uint32_t got = vci.receive(Type, 0, channel, batch, 16, 10);
            for (uint32_t i = 0; i < got; ++i)
                frames << batch[i];
        }
        return frames;
    }

private slots:
    void initTestCase()
    {
        mBinDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (mBinDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        Logging::Logger::instance().setLevel(Logging::WarnLevel);
        QVERIFY(mBus.isValid());
        mBus.selectForBusbridge();
        // Set before the library loads at the end of this method, so it sees these paths.
        qputenv("ORVALIX_HERON_SOCKETS", mSockets.path().toUtf8());
        qputenv("ORVALIX_WIN32_OBJECTS", mObjects.path().toUtf8());
        // Before heron loads: its power window starts the sleep watcher.
        mSystemBus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        // The daemon prints its address on stdout with --print-address=1; it is exported as the
        // system bus address so the library's system bus connection lands on this daemon.
        if (mSystemBus.waitForReadyRead(5000)) {
            mSystemBusAddress = QString::fromUtf8(mSystemBus.readLine().trimmed());
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", mSystemBusAddress.toUtf8());
        }
        mLibrary = std::make_unique<VciLibrary>(QDir(mBinDir).filePath("heron"));
        QVERIFY(mLibrary->load());
        // Copied only after a successful load; a failed QVERIFY above returns first, leaving the
        // table empty.
        vci = mLibrary->functions();
    }

    void cleanupTestCase()
    {
        mSystemBus.terminate();
        mSystemBus.waitForFinished(5000);
    }

    void init()
    {
        QString error;
        mPeer.reset(QCanBus::instance()->createDevice("virtualcan", mBus.interfaceName(), &error));
        QVERIFY2(mPeer, qPrintable(error));
        QVERIFY(mPeer->connectDevice());
        QTRY_COMPARE(mPeer->state(), QCanBusDevice::ConnectedState);
        // Connected is not yet on the bus: frames sent before the bus has
        // read the peer's subscription pass it by.
        QVERIFY(BusMembership::waitUntilForwarded(*mPeer, mBus.interfaceName()));
    }

    void cleanup()
    {
        // Result ignored: some tests never open the device and unpluggedAdapter closes it itself.
        // The close runs while the adapter program is still up.
        vci.closeDevice(Type, 0);
        mPeer.reset();
        if (mAdapter) {
            mAdapter->terminate();
            mAdapter->waitForFinished(5000);
            mAdapter.reset();
        }
    }

    // No adapter has been started in this test, so the open finds no program and returns 0.
    void noAdapterProgramNoDevice() { QCOMPARE(vci.openDevice(Type, 0, 0), 0u); }

    void framesBothWaysAndAcrossSuspend()
    {
        QVERIFY(startAdapter());
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
        VciBoardInfo info{};
        // The versions and serial below are the values the adapter program reports for its board.
        QCOMPARE(vci.readBoardInfo(Type, 0, &info), 1u);
        QCOMPARE(info.hardwareVersion, uint16_t(0x0210));
        QCOMPARE(info.firmwareVersion, uint16_t(0x0305));
        QCOMPARE(QByteArray(info.serialNumber), QByteArray("HRN00000"));
        startChannel(0);
        // Only state[0] starts at 0xFF, the rest at 0, so reading 0 there shows getReference wrote
        // it.
        uint8_t state[8] = {0xFF};
        QCOMPARE(vci.getReference(Type, 0, 0, 1, state), 1u);
        QCOMPARE(state[0], uint8_t(0));

        // Seven extended frames, ids 0x18F10300 to 0x18F10306, two bytes each with the first byte
        // set to i; the last therefore arrives as id 0x18F10306 with payload 06 00.
        VciFrame frames[7] = {};
        for (uint32_t i = 0; i < 7; ++i) {
            frames[i].identifier = 0x18F10300 + i;
            frames[i].extended = 1;
            frames[i].length = 2;
            frames[i].payload[0] = uint8_t(i);
        }
        QCOMPARE(vci.transmit(Type, 0, 0, frames, 7), 7u);
        QTRY_COMPARE(mPeer->framesAvailable(), 7);
        const QVector<QCanBusFrame> sent = mPeer->readAllFrames();
        QCOMPARE(sent.last().frameId(), 0x18F10306u);
        QCOMPARE(sent.last().payload(), QByteArray::fromHex("0600"));

        QVERIFY(mPeer->writeFrame(extendedFrame(0x02008003, QByteArray::fromHex("0a0b0c"))));
        QVector<VciFrame> received = receiveFrames(1, 5000);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].identifier, 0x02008003u);
        QCOMPARE(received[0].length, uint8_t(3));
        // Frames from the bus come back with their timestamp marked valid.
        QCOMPARE(received[0].timestampValid, uint8_t(1));

        // Asleep and awake: the started channel carries frames again.
        QCOMPARE(Win32::DeviceRegistry::broadcastPower(PBT_APMSUSPEND), 1);
        QCOMPARE(Win32::DeviceRegistry::broadcastPower(PBT_APMRESUMESUSPEND), 1);
        // The adapter program joins the bus again in the background: the
        // peer repeats its frame until the channel hears it.
        received.clear();
        QElapsedTimer resumed;
        resumed.start();
        // Up to 10 s in rounds of one written frame and a 100 ms receive; several copies may
        // arrive, and only the first is checked.
        while (received.isEmpty() && resumed.elapsed() < 10000) {
            QVERIFY(mPeer->writeFrame(extendedFrame(0x02008004, QByteArray::fromHex("0d"))));
            received = receiveFrames(1, 100);
        }
        QVERIFY(!received.isEmpty());
        QCOMPARE(received[0].identifier, 0x02008004u);
        // The suspend and resume left nothing in channel 0's error queue.
        QCOMPARE(nextError(0), 0u);
    }

    // logind's PrepareForSleep closes the adapter and reopens it after.
    // A channel's bus connection is made in the background: frames sent
    // right after the channel starts wait for it instead of being lost.
    void framesRightAfterStartReachTheBus()
    {
        QVERIFY(startAdapter());
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
        startChannel(0);
        VciFrame frame{};
        frame.identifier = 0x18F10302;
        frame.extended = 1;
        frame.length = 1;
        // Sent right after startChannel returns, with no wait in between.
        QCOMPARE(vci.transmit(Type, 0, 0, &frame, 1), 1u);
        QTRY_VERIFY(mPeer->framesAvailable() >= 1);
        QCOMPARE(mPeer->readAllFrames().first().frameId(), 0x18F10302u);
    }

    void systemSleepNotification()
    {
        if (mSystemBusAddress.isEmpty())
            QSKIP("no dbus-daemon");
        // A separate named connection to the private daemon, which then owns the login1 service
        // name so its signals come from where the library listens.
        QDBusConnection login = QDBusConnection::connectToBus(mSystemBusAddress, "login1");
        QVERIFY(login.isConnected());
        QVERIFY(login.registerService("org.freedesktop.login1"));
        QVERIFY(startAdapter());
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
        startChannel(0);
        const auto prepare = [&login](bool sleeping) {
            QDBusMessage signal = QDBusMessage::createSignal(
                "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
            signal << sleeping;
            return login.send(signal);
        };
        VciFrame frame{};
        frame.identifier = 0x18F10301;
        frame.extended = 1;
        frame.length = 1;
        QVERIFY(prepare(true));
        // The signal is delivered asynchronously, so transmit is retried until it returns 0;
        // attempts before the sleep takes hold may still send frames.
        QTRY_COMPARE(vci.transmit(Type, 0, 0, &frame, 1), 0u);
        QVERIFY(prepare(false));
        // Retried until the channel carries frames again after the wake signal.
        QTRY_COMPARE(vci.transmit(Type, 0, 0, &frame, 1), 1u);
        QTRY_VERIFY(mPeer->framesAvailable() >= 1);
        // Earlier attempts may also be waiting at the peer, so only the last frame read is
        // checked; all of them share this id.
        QCOMPARE(mPeer->readAllFrames().last().frameId(), 0x18F10301u);
        QDBusConnection::disconnectFromBus("login1");
    }

    void adapterFaults_data()
    {
        QTest::addColumn<QStringList>("options");
        // Each row runs the adapter in one fault mode, all with the same --fault-code 24.
        QTest::newRow("bad xor") << QStringList{"--bad-xor", "--fault-code", "24"};
        QTest::newRow("wrong length") << QStringList{"--wrong-length", "--fault-code", "24"};
        QTest::newRow("no reply") << QStringList{"--no-reply", "--fault-code", "24"};
    }

    void adapterFaults()
    {
        QFETCH(QStringList, options);
        QVERIFY(startAdapter(options));
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
        const BusTiming::RegisterPair pair = BusTiming::registerPair(250);
        VciInitConfig config{0, 0xFFFFFFFF, 0, 0, pair.timing0, pair.timing1, 0};
        QCOMPARE(vci.initCan(Type, 0, 1, &config), 1u);
        // Channel 1 initialises, but starting it fails under every fault mode.
        QCOMPARE(vci.startCan(Type, 0, 1), 0u);
        // Exactly one entry is queued for the failed start: 0x4000 first, then the queue reads
        // empty.
        QCOMPARE(nextError(1), 0x4000u);
        QCOMPARE(nextError(1), 0u);
    }

    void statusBurstReachesTheErrorQueue()
    {
        // The adapter sends 14 status messages on the started channel.
        QVERIFY(startAdapter({"--status-burst", "14"}));
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
        startChannel(2);
        // Types 1 to 7 twice; type 6 makes no entry.
        QVector<uint32_t> codes;
        QElapsedTimer timer;
        timer.start();
        // Polls for up to 5 s, pausing 5 ms only when the queue reads empty. The 14 statuses yield
        // 12 entries: types 1, 2, 3, 4, 5 and 7 map to 1, 2, 4, 8, 0x10 and 0x40.
        while (codes.size() < 12 && timer.elapsed() < 5000) {
            const uint32_t code = nextError(2);
            if (code)
                codes << code;
            else
                QTest::qWait(5);
        }
        QCOMPARE(codes, (QVector<uint32_t>{1, 2, 4, 8, 0x10, 0x40, 1, 2, 4, 8, 0x10, 0x40}));
    }

    void unpluggedAdapter()
    {
        // The adapter unplugs itself 300 ms after starting; the 600 ms wait below lets that happen
        // first.
        QVERIFY(startAdapter({"--unplug-after", "300"}));
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
        startChannel(0);
        QTest::qWait(600);
        VciFrame frame{};
        frame.identifier = 0x123;
        frame.length = 1;
        // A standard 11-bit frame this time; the transmit fails once the adapter is gone and
        // queues 0x4000.
        QCOMPARE(vci.transmit(Type, 0, 0, &frame, 1), 0u);
        QCOMPARE(nextError(0), 0x4000u);
        QCOMPARE(vci.closeDevice(Type, 0), 1u);
        // The close still succeeds, but a new open finds no adapter and returns 0.
        QCOMPARE(vci.openDevice(Type, 0, 0), 0u);
    }

    // The program's CAN service through heron and the adapter program
    // against four simulated batteries.
    void programSeesFourBatteries()
    {
        mPeer.reset();
        QVERIFY(startAdapter());
        // Receives the bin directory, bus interface, function table and device type, and does its
        // own checks.
        FourBatteries::check(mBinDir, mBus.interfaceName(), vci, int(Type));
    }
};

// Runs with a QCoreApplication event loop, which QProcess, the D-Bus connections and qWait need.
QTEST_GUILESS_MAIN(TestHeronAdapter)
#include "tst_heron_adapter.moc"
