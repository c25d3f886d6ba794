/*
 * Runs CanService's image upgrade and record upgrade end to end against a simulator process that
 * joins the virtual bus BusbridgeHost hosts. initTestCase opens the host once for the whole case.
 * Each test then starts one simulator with its fault options through startSimulator, which also
 * waits until the battery reports the old firmware. finish spies on upgradeFinished and
 * newUpgradeState and returns the success flag with the last status line. cleanup stops the
 * simulator after each test, and each test reads the installed firmware back to show whether the
 * upgrade took effect.
 */
#include "BusbridgeHost.h"
#include "Checksum.h"
#include "FirmwareFiles.h"
#include "LogCapture.h"
#include "SimulatedBattery.h"
#include "SimulatorProcess.h"
#include "logging/Log.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace Logging;

namespace {

// Battery id of the simulator's only battery, matching the "--first-id 2" option passed in
// startSimulator.
constexpr uchar Slave = 2;
// Version the battery reports before any upgrade; failed upgrades must leave it in place.
const QByteArray OldFirmware = SimulatedBattery::DefaultFirmware;
// Version built into the test images; reading it back after success shows the new image was
// installed.
const QByteArray NewFirmware = "V3.01.00-LFP16S";
const QByteArray BootVersion = SimulatedBattery::DefaultBootVersion;

} // namespace

// Both CAN upgrades end to end: CanService over busbridge against the
// simulator's boot loaders on a private virtual bus, one simulator per case
// with its faults. The host comes first and hosts the bus.
class TestCanUpgradeSimulator : public QObject
{
    Q_OBJECT

private:
    // Taken from ORVALIX_BIN_DIR in initTestCase and passed to mHost.open.
    QString mBinDir;
    BusbridgeHost mHost;
    // Replaced by startSimulator in each test and reset by cleanup; null when a test never started
    // one.
    std::unique_ptr<QProcess> mSimulator;

    // Returns true only when the process started and the battery reported exactly OldFirmware.
    bool startSimulator(const QStringList &faults)
    {
        // Replacing the pointer destroys any previous process object; cleanup normally resets it
        // first.
        mSimulator = std::make_unique<QProcess>();
        if (!SimulatorProcess::start(*mSimulator,
                                     QStringList{"--batteries", "1", "--first-id", "2", "--period", "1000",
                                                 "--interface", mHost.bus.interfaceName()} +
                                         faults))
            return false;
        // Its answers reach the host once it has joined the bus.
        QByteArray version;
        // Up to 20 reads, with no delay added here; the first read that returns 0 decides the
        // result, so a battery with another version fails at once instead of being retried.
        for (int i = 0; i < 20; ++i) {
            if (mHost.service->readFirmwareVersion(Slave, version) == 0)
                return version == OldFirmware;
        }
        // Twenty failed reads: the battery never answered.
        return false;
    }

    // Firmware version the battery reports now, read through the host.
    QByteArray firmware() { return mHost.firmware(Slave); }

    // Runs an upgrade to its end: its success flag and its last status line.
    std::pair<bool, QString> finish(const std::function<void()> &start, int timeoutMs)
    {
        // Spies are attached before start() so that signals emitted inside it are still recorded.
        QSignalSpy finished(mHost.service.get(), &CanService::upgradeFinished);
        QSignalSpy states(mHost.service.get(), &CanService::newUpgradeState);
        start();
        // Exactly one upgradeFinished is required within the timeout; none, or a second one,
        // yields false with "no result".
        if (!finished.wait(timeoutMs) || finished.count() != 1)
            return {false, QStringLiteral("no result")};
        // The first argument of upgradeFinished is the success flag; the state is an empty string
        // when no newUpgradeState was emitted, which the record upgrade's success row expects.
        return {finished.at(0).at(0).toBool(), states.isEmpty() ? QString() : states.last().at(0).toString()};
    }

private slots:
    void initTestCase()
    {
        // Without the variable the whole case is skipped before the host is opened.
        mBinDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (mBinDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        Logger::instance().setLevel(InfoLevel);
        mHost.open(mBinDir);
    }

    void cleanup()
    {
        // Nothing to stop when a test failed or was skipped before it started a simulator.
        if (!mSimulator)
            return;
        mSimulator->terminate();
        // Waits up to 5000 ms for the process to exit before the object is destroyed.
        mSimulator->waitForFinished(5000);
        mSimulator.reset();
    }

    void cleanupTestCase() { mHost.close(); }

    // Each row gives the simulator fault options, the image size in bytes, the expected success
    // flag and the last status line.
    void imageUpgrade_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("state");
        QTest::newRow("success") << QStringList() << 5000 << true << "Upgrade success";
        QTest::newRow("one short package") << QStringList() << 100 << true << "Upgrade success";
        QTest::newRow("prepare refused") << QStringList{"--upgrade-refuse", "prepare"} << 1000 << false
                                         << "Error in preparing upgrade: 0x31";
        QTest::newRow("package refused") << QStringList{"--upgrade-refuse", "package:1"} << 1000 << false
                                         << "Error in transfering package: 0x00";
        QTest::newRow("check refused")
            << QStringList{"--upgrade-refuse", "check"} << 1000 << false << "Error in checking crc: 0x00";
        QTest::newRow("check unanswered")
            << QStringList{"--upgrade-mute", "check"} << 1000 << false << "Time out at checking crc";
    }
    void imageUpgrade()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, size);
        QFETCH(bool, success);
        QFETCH(QString, state);
        QVERIFY(startSimulator(faults));
        const QByteArray image = FirmwareFiles::image(BootVersion, NewFirmware, size);
        // The check value passed is the CRC-32 of the whole image, cast to int.
        const auto result = finish(
            [&] { mHost.service->startImageUpgrade(Slave, image, int(Checksum::crc32(image))); }, 15000);
        QCOMPARE(result.second, state);
        QCOMPARE(result.first, success);
        // Failure rows must leave OldFirmware installed.
        QCOMPARE(firmware(), success ? NewFirmware : OldFirmware);
    }

    // A wrong total check value is caught by the battery's final check.
    void imageWithWrongCheckValueFails()
    {
        QVERIFY(startSimulator({}));
        const QByteArray image = FirmwareFiles::image(BootVersion, NewFirmware, 600);
        const auto result = finish(
            [&] { mHost.service->startImageUpgrade(Slave, image, int(Checksum::crc32(image) ^ 1)); }, 15000);
        QCOMPARE(result, std::make_pair(false, QStringLiteral("Error in checking crc: 0x00")));
        QCOMPARE(firmware(), OldFirmware);
    }

    // Each row gives fault options, an offset added to the computed check value, the expected
    // success flag and the last state; the success row expects an empty state.
    void recordUpgrade_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("checkOffset");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("state");
        QTest::newRow("success") << QStringList() << 0 << true << QString();
        QTest::newRow("other boot version") << QStringList{"--boot-version", "424c313031"} << 0 << false
                                            << "failed at state: US_REQUEST_BOOT.";
        QTest::newRow("line refused")
            << QStringList{"--upgrade-refuse", "data:3"} << 0 << false << "failed at state: US_SEND_DATA.";
        QTest::newRow("wrong check value")
            << QStringList() << 1 << false << "failed at state: US_UPGRADE_FINISH.";
        QTest::newRow("inquiry unanswered") << QStringList{"--upgrade-mute", "inquire"} << 0 << false
                                            << "time out at state: US_INQUIRE_BOOT.";
    }
    void recordUpgrade()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, checkOffset);
        QFETCH(bool, success);
        QFETCH(QString, state);
        QVERIFY(startSimulator(faults));
        // An 800-byte image becomes S19 lines, and only the lines keptLines returns are sent.
        const QStringList lines = FirmwareFiles::keptLines(
            FirmwareFiles::s19Lines(FirmwareFiles::image(BootVersion, NewFirmware, 800)));
        // An offset of 1 makes the "wrong check value" row fail at US_UPGRADE_FINISH; 0 leaves the
        // value correct.
        const int checkValue = int(FirmwareFiles::checkValue(lines)) + checkOffset;
        const auto result =
            finish([&] { mHost.service->startRecordUpgrade(lines, checkValue, BootVersion + "V3"); }, 60000);
        QCOMPARE(result.second, state);
        QCOMPARE(result.first, success);
        // After success or failure alike, the service must be back in US_IDLE.
        QCOMPARE(mHost.service->upgradeState(), CanService::US_IDLE);
        QCOMPARE(firmware(), success ? NewFirmware : OldFirmware);
    }
};

QTEST_MAIN(TestCanUpgradeSimulator)
#include "tst_canupgradesimulator.moc"
