/*
 * Runs each card library end to end over a private virtual CAN bus, with a Qt virtualcan device on
 * the same interface as the peer. The libraries are reached three ways: through CanDevice,
 * directly through the VciLibrary function table, and through the FourBatteries check.
 * initTestCase checks the bus and selects it for the busbridge once. Before every test, init
 * creates and connects a fresh peer and waits until the bus forwards to it; cleanup drops the
 * peer. Every data-driven test runs once for each name from cardLibraries().
 */
#include "BusMembership.h"
#include "FourBatteries.h"
#include "PrivateBus.h"
#include "can/BusTiming.h"
#include "can/CanDevice.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciLibrary.h"
#include "logging/Log.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// The adapter type the program offers by default; it sets the bus timing
// through VciInitConfig, as the card libraries expect.
constexpr int ProgramAdapterType = 4;

// Bare names, joined to ORVALIX_BIN_DIR by libraryPath; addLibraryColumn turns each into one row.
QStringList cardLibraries()
{
    return {"marlin", "osprey", "petrel", "gannet"};
}

} // namespace

// The card libraries end to end: loaded by name, their driver stand-ins on
// a private virtual bus, against a Qt SerialBus peer and the battery
// simulator.
class TestCardLibrariesBus : public QObject
{
    Q_OBJECT

private:
    QString mBinDir;
    PrivateBus mBus;
    // Rebuilt in init and released in cleanup, so each test starts with an empty receive queue on
    // the peer.
    std::unique_ptr<QCanBusDevice> mPeer;

    QString libraryPath(const QString &name) const { return QDir(mBinDir).filePath(name); }

    // Peer frames need the 29-bit format because identifiers such as 0x02008003 are above the
    // 11-bit limit of 0x7FF.
    static QCanBusFrame extendedFrame(quint32 id, const QByteArray &payload)
    {
        QCanBusFrame frame(id, payload);
        frame.setExtendedFrameFormat(true);
        return frame;
    }

    static void addLibraryColumn()
    {
        // The column name must match the QFETCH(QString, library) in each data-driven test.
        QTest::addColumn<QString>("library");
        for (const QString &name : cardLibraries())
            QTest::newRow(qPrintable(name)) << name;
    }

private slots:
    void initTestCase()
    {
        // Every library is loaded from this directory, so without it the whole case is skipped
        // rather than failed.
        mBinDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (mBinDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        Logging::Logger::instance().setLevel(Logging::WarnLevel);
        QVERIFY(mBus.isValid());
        // Libraries that open a device attach to whichever bus is selected at that moment;
        // driverWaitEndsWithFrames switches the selection briefly and restores it.
        mBus.selectForBusbridge();
    }

    void init()
    {
        QString error;
        mPeer.reset(QCanBus::instance()->createDevice("virtualcan", mBus.interfaceName(), &error));
        QVERIFY2(mPeer, qPrintable(error));
        QVERIFY(mPeer->connectDevice());
        QTRY_COMPARE(mPeer->state(), QCanBusDevice::ConnectedState);

        // Without this wait, frames sent at the start of a test could reach the bus before it
        // forwards to the new peer.
        QVERIFY(BusMembership::waitUntilForwarded(*mPeer, mBus.interfaceName()));
    }

    void cleanup() { mPeer.reset(); }

    void framesPassThroughCanDevice_data() { addLibraryColumn(); }

    void framesPassThroughCanDevice()
    {
        QFETCH(QString, library);
        // Set only around the CanDevice construction, so the variable does not carry into later
        // tests.
        qputenv("ORVALIX_VCI", libraryPath(library).toUtf8());
        CanDevice device;
        qunsetenv("ORVALIX_VCI");
        QSignalSpy spy(&device, &CanDevice::newData);
        // A return of 0 is success; the 250 matches the bit rate used with BusTiming elsewhere in
        // this file.
        QCOMPARE(device.open(ProgramAdapterType, 0, true, 0, 250), 0);

        // Sent first: the virtual bus forwards only to members it has taken in.
        device.writeData(0x18F10380, QByteArray::fromHex("2a"));
        // QTRY polls while the event loop runs, which gives the virtualcan peer time to take the
        // frame in.
        QTRY_COMPARE(mPeer->framesAvailable(), 1);
        const QCanBusFrame request = mPeer->readFrame();
        QCOMPARE(request.frameId(), 0x18F10380u);
        QCOMPARE(request.payload(), QByteArray::fromHex("2a"));

        QVERIFY(mPeer->writeFrame(extendedFrame(0x02008003, QByteArray::fromHex("0a0b0c"))));
        QTRY_COMPARE(spy.count(), 1);
        // newData carries the identifier as a ulong and the payload as its second argument.
        QCOMPARE(spy.at(0).at(0).value<ulong>(), 0x02008003ul);
        QCOMPARE(spy.at(0).at(1).toByteArray(), QByteArray::fromHex("0a0b0c"));
        device.close();
    }

    // The driver carries out a receive wait: frames arriving during it
    // complete the request. Card 1's bus is hosted by another process, so
    // it runs while this thread waits.
    void driverWaitEndsWithFrames_data() { addLibraryColumn(); }

    void driverWaitEndsWithFrames()
    {
#ifndef VBUS_SENDER
        QSKIP("no sender helper on this platform");
#else
        QFETCH(QString, library);
        // The bus for card 1, served by the helper process so it keeps running while this thread
        // is blocked inside receive.
        PrivateBus hosted;
        QVERIFY(hosted.isValid());
        QProcess host;
        // The helper gets the bus port and the frame count 3, prints "ready", and sends the frames
        // only after it reads "go".
        host.start(VBUS_SENDER, {QString::number(hosted.port()), "3"});
        QVERIFY(host.waitForReadyRead(5000));
        QCOMPARE(host.readLine().trimmed(), QByteArray("ready"));
        // The hosted bus is selected only around openDevice, so card 1 joins it while mBus stays
        // the default.
        hosted.selectForBusbridge();
        VciLibrary loaded(libraryPath(library));
        QVERIFY(loaded.load());
        const VciFunctions vci = loaded.functions();
        // The timing register pair for 250 comes from BusTiming, as the card libraries expect
        // through VciInitConfig.
        const BusTiming::RegisterPair pair = BusTiming::registerPair(250);
        VciInitConfig config{0, 0xFFFFFFFF, 0, 0, pair.timing0, pair.timing1, 0};
        // The result is kept and checked only after mBus is selected again, so a failed open does
        // not leave the hosted bus selected for later tests.
        const bool opened = vci.openDevice(4, 1, 0) == 1;
        mBus.selectForBusbridge();
        QVERIFY(opened);
        QCOMPARE(vci.initCan(4, 1, 0, &config), 1u);
        QCOMPARE(vci.startCan(4, 1, 0), 1u);

        VciFrame frames[4] = {};
        QElapsedTimer timer;
        timer.start();
        // Nothing has been sent yet, so this call must return 0 only after waiting out its 100 ms;
        // the check uses 95 to allow for timer granularity.
        QCOMPARE(vci.receive(4, 1, 0, frames, 4, 100), 0u);
        QVERIFY(timer.elapsed() >= 95);
        host.write("go\n");
        host.waitForBytesWritten(1000);
        uint32_t received = 0;
        timer.restart();
        // One call may return fewer than three frames, so each call writes behind the frames
        // already taken and asks for only the remaining capacity; the loop gives up after 5 s.
        while (received < 3 && timer.elapsed() < 5000)
            received += vci.receive(4, 1, 0, frames + received, 4 - received, 2000);
        QCOMPARE(received, 3u);
        QCOMPARE(frames[2].identifier, 0x18000002u);
        QCOMPARE(vci.closeDevice(4, 1), 1u);
        // Closing its stdin lets the helper finish, which the next line waits for.
        host.closeWriteChannel();
        QVERIFY(host.waitForFinished(5000));
#endif
    }

    // kestrel refuses the program's adapter types; through its own type it
    // carries frames both ways, waking receivers by the channel's event.
    void kestrelThroughItsDeviceType()
    {
        VciLibrary loaded(libraryPath("kestrel"));
        QVERIFY(loaded.load());
        const VciFunctions vci = loaded.functions();
        // kestrel refuses the program's adapter type with 0, while its own type 18 opens.
        QCOMPARE(vci.openDevice(ProgramAdapterType, 0, 0), 0u);
        const BusTiming::RegisterPair pair = BusTiming::registerPair(250);
        VciInitConfig config{0, 0xFFFFFFFF, 0, 0, pair.timing0, pair.timing1, 0};
        QCOMPARE(vci.openDevice(18, 0, 0), 1u);
        // Channel 1 of device 0 is the one used for the rest of this test.
        QCOMPARE(vci.initCan(18, 0, 1, &config), 1u);
        QCOMPARE(vci.clearBuffer(18, 0, 1), 1u);
        QCOMPARE(vci.startCan(18, 0, 1), 1u);

        VciFrame frames[20] = {};
        for (uint32_t i = 0; i < 20; ++i) {
            frames[i].identifier = 0x18F10300 + i;
            frames[i].extended = 1;
            frames[i].length = 1;
            frames[i].payload[0] = uint8_t(i);
        }
        // Of the 20 frames offered, 16 are accepted, so the last one on the bus is i = 15, which
        // gives 0x18F10300 + 15 = 0x18F1030F.
        QCOMPARE(vci.transmit(18, 0, 1, frames, 20), 16u);
        QTRY_COMPARE(mPeer->framesAvailable(), 16);
        QCOMPARE(mPeer->readAllFrames().last().frameId(), 0x18F1030Fu);

        // A zero wait returns at once with nothing queued.
        QCOMPARE(vci.receive(18, 0, 1, frames, 20, 0), 0u);
        // The peer writes 50 ms later from this thread's event loop, which only runs inside qWait.
        QTimer::singleShot(50, mPeer.get(), [this] {
            mPeer->writeFrame(extendedFrame(0x02008001, QByteArray::fromHex("11")));
            mPeer->writeFrame(extendedFrame(0x02008002, QByteArray::fromHex("22")));
        });
        // The bus is served by this thread's event loop between the waits.
        uint32_t received = 0;
        QElapsedTimer timer;
        timer.start();
        while (received < 2 && timer.elapsed() < 5000) {
            // Between the blocking receive calls, qWait runs the event loop so the timer fires and
            // the bus delivers.
            QTest::qWait(5);
            received += vci.receive(18, 0, 1, frames + received, 20 - received, 20);
        }
        QCOMPARE(received, 2u);
        QCOMPARE(frames[1].identifier, 0x02008002u);
        // Both frames were taken by the loop, so nothing is left waiting.
        QCOMPARE(vci.getReceiveNum(18, 0, 1), 0u);
        QCOMPARE(vci.closeDevice(18, 0), 1u);
    }

    // The program's CAN service against four simulated batteries.
    void programSeesFourBatteries_data()
    {
        addLibraryColumn();
    }

    void programSeesFourBatteries()
    {
        QFETCH(QString, library);
        // The peer is released before the battery check, so it has no device of this test on the
        // bus.
        mPeer.reset();
        VciLibrary loaded(libraryPath(library));
        QVERIFY(loaded.load());
        FourBatteries::check(mBinDir, mBus.interfaceName(), loaded.functions(), ProgramAdapterType);
    }
};

QTEST_GUILESS_MAIN(TestCardLibrariesBus)
#include "tst_cardlibraries_bus.moc"
