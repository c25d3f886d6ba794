#include "BusbridgeHost.h"
#include "FirmwareFiles.h"
#include "LogCapture.h"
#include "PtyPair.h"
#include "SimulatedBattery.h"
#include "SimulatorProcess.h"
#include "logging/Log.h"
#include "serial/UartService.h"

#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <memory>

using namespace Logging;

namespace {

constexpr uchar Slave = 2;
const QByteArray OldFirmware = SimulatedBattery::DefaultFirmware;
const QByteArray NewFirmware = "V3.02.00-LFP16S";
const QByteArray BootVersion = SimulatedBattery::DefaultBootVersion;

} // namespace

// The serial upgrade end to end: UartService in its own thread, as the
// firmware page runs it, against the simulator's serial boot loader through
// a pty pair. The battery's firmware version is read back over CAN.
class TestUartUpgradeSimulator : public QObject
{
    Q_OBJECT

private:
    QString mBinDir;
    BusbridgeHost mHost;
    std::unique_ptr<PtyPair> mPty;
    std::unique_ptr<QProcess> mSimulator;
    QThread mThread;
    UartService *mService = nullptr;

    bool startSimulator(const QStringList &faults)
    {
        mPty = std::make_unique<PtyPair>();
        if (!mPty->isValid())
            return false;
        mSimulator = std::make_unique<QProcess>();
        if (!SimulatorProcess::start(*mSimulator,
                                     QStringList{"--batteries", "1", "--first-id", "2", "--interface",
                                                 mHost.bus.interfaceName(), "--serial", mPty->peerEnd()} +
                                         faults))
            return false;
        for (int i = 0; i < 20; ++i) {
            if (firmware() == OldFirmware)
                return true;
        }
        return false;
    }

    QByteArray firmware() { return mHost.firmware(Slave); }

private slots:
    void initTestCase()
    {
        mBinDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (mBinDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        if (!PtyPair().isValid())
            QSKIP("socat is not available");
        Logger::instance().setLevel(InfoLevel);
        mHost.open(mBinDir);
        if (QTest::currentTestFailed())
            return;
        mThread.start();
        mService = new UartService;
        mService->moveToThread(&mThread);
    }

    void cleanup()
    {
        if (mService)
            QMetaObject::invokeMethod(mService, "stopUpgrading", Qt::BlockingQueuedConnection);
        if (mSimulator) {
            mSimulator->terminate();
            mSimulator->waitForFinished(5000);
            mSimulator.reset();
        }
        mPty.reset();
    }

    void cleanupTestCase()
    {
        if (mService)
            mService->deleteLater();
        mThread.quit();
        mThread.wait();
        mHost.close();
    }

    void upgrade_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("state");
        QTest::newRow("success") << QStringList() << 5000 << true << "stop upgrading at state: 7";
        QTest::newRow("one package") << QStringList() << 100 << true << "stop upgrading at state: 7";
        QTest::newRow("two packages") << QStringList() << 400 << true << "stop upgrading at state: 7";
        QTest::newRow("wrong boot version")
            << QStringList{"--boot-version", "424c313031"} << 1000 << false << "stop upgrading at state: 2";
        QTest::newRow("package refused")
            << QStringList{"--upgrade-refuse", "package:2"} << 1000 << false << "stop upgrading at state: 5";
        QTest::newRow("crc refused") << QStringList{"--upgrade-refuse", "check"} << 1000 << false
                                     << "stop upgrading at state: 7";
        QTest::newRow("corrupted answer")
            << QStringList{"--serial-corrupt", "3"} << 1000 << false << "upgrade process stop.";
        // Its end of the pair closed: a time-out, or a read error on the host's end.
        QTest::newRow("boot loader's port closes")
            << QStringList{"--serial-vanish", "4"} << 5000 << false << QString();
    }
    void upgrade()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, size);
        QFETCH(bool, success);
        QFETCH(QString, state);
        QVERIFY(startSimulator(faults));
        // Time-outs come after 4000 steps: 1 ms steps keep the faulty cases short.
        QMetaObject::invokeMethod(
            mService, [this] { mService->setStepInterval(1); }, Qt::BlockingQueuedConnection);
        QSignalSpy result(mService, &UartService::upgradeResult);
        QSignalSpy states(mService, &UartService::newState);
        const QByteArray image = FirmwareFiles::image(BootVersion, NewFirmware, size);
        QMetaObject::invokeMethod(mService, "startUpgrading", Q_ARG(QString, mPty->hostEnd()),
                                  Q_ARG(QByteArray, image));
        QVERIFY(result.wait(30000));
        QCOMPARE(result.at(0).at(0).toBool(), success);
        // The status lines that follow the result come from the other thread.
        if (!state.isEmpty())
            QTRY_COMPARE(states.last().at(0).toString(), state);
        QCOMPARE(firmware(), success ? NewFirmware : OldFirmware);
    }

    // The host's own port goes away (an adapter pulled out): the upgrade
    // fails at once with the port's error, not after a time-out, also while
    // the service neither sends nor receives (waiting for an answer).
    void hostPortVanishes_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("settleMs");
        QTest::newRow("sending packages") << QStringList() << 0;
        QTest::newRow("waiting for an answer") << QStringList{"--upgrade-mute", "package:3"} << 200;
    }
    void hostPortVanishes()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, settleMs);
        QVERIFY(startSimulator(faults));
        QSignalSpy result(mService, &UartService::upgradeResult);
        QSignalSpy states(mService, &UartService::newState);
        QSignalSpy progress(mService, &UartService::upgradeProgress);
        QMetaObject::invokeMethod(mService, "startUpgrading", Q_ARG(QString, mPty->hostEnd()),
                                  Q_ARG(QByteArray, FirmwareFiles::image(BootVersion, NewFirmware, 60000)));
        QTRY_VERIFY(progress.count() >= 3);
        QTest::qWait(settleMs);
        mPty->close();
        // The loss is often reported while close() still waits for socat to
        // end; result.wait() would then wait for a second result.
        QTRY_VERIFY_WITH_TIMEOUT(!result.isEmpty(), 3000);
        QCOMPARE(result.at(0).at(0).toBool(), false);
        QCOMPARE(states.at(states.count() - 2).at(0).toString(),
                 "serial port lost: " + mPty->hostEnd() + ": the port was closed or unplugged.");
        QCOMPARE(firmware(), OldFirmware);
    }
};

QTEST_MAIN(TestUartUpgradeSimulator)
#include "tst_uartupgradesimulator.moc"
