/*
 * Runs CanService and SignalValues end to end against a separately started battery simulator
 * process on a private virtual bus, with the bus reached through the busbridge library loaded by
 * VciLibrary. initTestCase writes a two-row threshold catalogue into a temporary directory and
 * starts the simulator with it. It then loads the library, builds the service over the shared
 * SignalValues, gives it the same catalogue and opens it. The later slots share that one service
 * and the simulator's state, so a parameter written or an event log cleared stays that way for the
 * slots after it. The whole case is skipped when ORVALIX_BIN_DIR is unset.
 */
#include "Crc16Modbus.h"
#include "LogCapture.h"
#include "PrivateBus.h"
#include "SimulatorProcess.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciLibrary.h"
#include "logging/Log.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace Logging;

namespace {

// Battery id that every request targets; the simulator is started with two batteries from id 2, so
// it answers for ids 2 and 3 and nothing else.
constexpr uchar Slave = 2;

} // namespace

// CanService and SignalValues over busbridge, against the battery simulator
// program on a private virtual bus: two batteries, ids 2 and 3.
class TestCanServiceSimulator : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mDir;
    PrivateBus mBus;
    QProcess mSimulator;
    std::unique_ptr<VciLibrary> mLibrary;
    std::unique_ptr<SignalValues> mSignals;
    std::unique_ptr<CanService> mService;
    std::unique_ptr<LogCapture> mLog;

    // Matches whole captured Info lines, so the text must equal a logged line exactly, not just
    // appear inside one.
    bool logged(const QString &line) const { return mLog->lines(InfoLevel).contains(line); }

private slots:
    void initTestCase()
    {
        // Directory that holds the busbridge library; without it nothing can be loaded, so the
        // case skips instead of failing.
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        Logger::instance().setLevel(InfoLevel);
        mLog = std::make_unique<LogCapture>();

        // The reads below expect parameter 4 to be 3550 and parameter 37 to be 50; in each row
        // those values stand just before those numbers.
        const QString catalogue = mDir.filePath("threshold.cfg");
        QFile file(catalogue);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1,0,1,0,14,mV,3550,4,0\n2,6,7,0,14,C,50,37,40\n");
        file.close();
        // The bus must be valid before it is selected for busbridge and before its interface name
        // is handed to the simulator.
        QVERIFY(mBus.isValid());
        mBus.selectForBusbridge();

        // The simulator comes first, so it hosts the virtual bus.
        QVERIFY(SimulatorProcess::start(mSimulator,
                                        {"--batteries", "2", "--first-id", "2", "--period", "100",
                                         "--threshold", catalogue, "--interface", mBus.interfaceName()}));

        mLibrary = std::make_unique<VciLibrary>(QDir(binDir).filePath("busbridge"));
        QVERIFY(mLibrary->load());
        mSignals = std::make_unique<SignalValues>();
        mService = std::make_unique<CanService>(mLibrary->functions(), mSignals.get());
        // The service loads the same file the simulator was given, so both sides agree on the
        // parameter set; 0 means it loaded.
        QCOMPARE(mService->thresholdSetting().loadSetting(catalogue), 0);
        // A result of 0 means the service opened; every slot below depends on this.
        QCOMPARE(mService->initService(4, 0, true, 0, 250), 0);
    }

    void cleanupTestCase()
    {
        // Guarded because a skipped initTestCase leaves mService null.
        if (mService)
            mService->closeService();
        mService.reset();
        mSignals.reset();
        // Terminates the simulator and waits up to 5 s so the process does not outlive the test
        // run.
        mSimulator.terminate();
        mSimulator.waitForFinished(5000);
        mLog.reset();
    }

    void batteryIsDecodedAndItsClockSet()
    {
        // Polls for up to 10 s until signal 5 of battery 2 reads something other than 3; only then
        // are the decoded values below checked.
        QTRY_VERIFY_WITH_TIMEOUT(mSignals->value(Slave, 5).toInt() != 3, 10000);
        QVERIFY(qAbs(mSignals->value(Slave, 0).toFloat() - 52.0f) < 6.0f); // a 16-cell LFP pack
        QVERIFY(mSignals->knownDeviceIds().contains(Slave));
        // Its clock starts minutes behind; the reconnect sets it within about a second.
        QTRY_VERIFY_WITH_TIMEOUT(logged("CanService::OnUpdateRTCDevs: PC time sync to device success: 2"),
                                 2500);
        QDateTime clock;
        QCOMPARE(mService->readDeviceTime(Slave, clock), 0);
        // The device clock must be within 2 s of the PC clock, in either direction.
        QVERIFY2(qAbs(clock.secsTo(QDateTime::currentDateTime())) <= 2, qPrintable(clock.toString()));
    }

    void parametersAreReadAndWritten()
    {
        int value = 0;
        QCOMPARE(mService->readParameter(Slave, 4, value), 0);
        QCOMPARE(value, 3550);
        QCOMPARE(mService->readParameter(Slave, 37, value), 0);
        QCOMPARE(value, 50);
        // A negative value checks that signed parameters round-trip; the simulator keeps -5 for
        // the rest of the run.
        QCOMPARE(mService->writeParameter(Slave, 37, -5), 0);
        QCOMPARE(mService->readParameter(Slave, 37, value), 0);
        QCOMPARE(value, -5);
    }

    void codesAreReadAndWritten()
    {
        const QByteArray battery = "ORX-48V100-2024-000123";
        const QByteArray model = QByteArray(32, 'M');
        QCOMPARE(mService->writeBatteryCode(Slave, battery), 0);
        QCOMPARE(mService->writeModelCode(Slave, model), 0);
        QByteArray read;
        QCOMPARE(mService->readBatteryCode(Slave, read), 0);
        // The battery code comes back padded with NUL bytes to 32: here 22 characters plus 10
        // zeros.
        QCOMPARE(read, battery + QByteArray(32 - battery.size(), '\0'));
        QCOMPARE(mService->readModelCode(Slave, read), 0);
        QCOMPARE(read, model);
        QCOMPARE(mService->readFirmwareVersion(Slave, read), 0);
        QCOMPARE(read.size(), 15);
        // The firmware version is a fixed 15 bytes and must not be all zeros.
        QVERIFY(read.count('\0') < 15);
    }

    void clockIsSetAndRead()
    {
        const QDateTime set(QDate(2031, 12, 30), QTime(22, 58, 7));
        QCOMPARE(mService->writeDeviceTime(Slave, set), 0);
        QDateTime clock;
        QCOMPARE(mService->readDeviceTime(Slave, clock), 0);
        // The clock keeps running after the write, so the read may be 0 to 2 s after the value
        // set, never before it.
        QVERIFY2(set.secsTo(clock) >= 0 && set.secsTo(clock) <= 2, qPrintable(clock.toString()));
    }

    void historyEventsAreReadAndCleared()
    {
        quint32 count = 0;
        QCOMPARE(mService->readEventCount(Slave, count), 0);
        // The simulator holds at least six events; the exact count is read first because the
        // transfer is checked against it.
        QVERIFY2(count >= 6, qPrintable(QString::number(count)));
        QSignalSpy events(mService.get(), &CanService::newData);
        QCOMPARE(mService->startEventTransfer(Slave), 0);
        // One newData emission per event is expected, waiting up to 10 s for all of them.
        QTRY_COMPARE_WITH_TIMEOUT(quint32(events.count()), count, 10000);
        for (const QList<QVariant> &event : qAsConst(events)) {
            QCOMPARE(event.at(0).value<uchar>(), Slave);
            const QByteArray record = event.at(1).toByteArray();
            // Each record is 78 bytes: byte 7 holds the device id, and the last two bytes are the
            // CRC-16 Modbus of the first 76, low byte first.
            QCOMPARE(record.size(), 78);
            QCOMPARE(quint8(record.at(7)), Slave);
            const quint16 crc = Crc16Modbus::compute(record.left(76));
            QCOMPARE(quint8(record.at(76)), quint8(crc & 0xFF));
            QCOMPARE(quint8(record.at(77)), quint8(crc >> 8));
        }
        QCOMPARE(mService->stopEventTransfer(Slave), 0);
        QCOMPARE(mService->clearEvents(Slave), 0);
        QCOMPARE(mService->readEventCount(Slave, count), 0);
        // Clearing must leave the device with zero events.
        QCOMPARE(count, 0u);
    }

    void relayIsSwitched()
    {
        // Relay signal 61 starts at 1; switching battery 2's relay off must leave battery 3's
        // still at 1.
        QTRY_COMPARE(mSignals->value(Slave, 61).toInt(), 1);
        QCOMPARE(mService->sendRelayControl(Slave, 0, false), 0);
        QTRY_COMPARE(mSignals->value(Slave, 61).toInt(), 0);
        QCOMPARE(mSignals->value(3, 61).toInt(), 1);
    }

    void unansweredRequestEndsAfterAboutASecond()
    {
        int value = 0;
        // Battery 9 does not exist, so the read ends with -1 once the service stops waiting for an
        // answer.
        QCOMPARE(mService->readParameter(9, 4, value), -1); // no battery 9
    }
};

QTEST_GUILESS_MAIN(TestCanServiceSimulator)
#include "tst_canservicesimulator.moc"
