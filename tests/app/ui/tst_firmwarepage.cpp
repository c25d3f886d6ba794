/*
 * The tests drive a UiFirmware page directly against a simulated battery reached through a
 * BusbridgeHost, which is opened once in initTestCase and closed in cleanupTestCase. Each test
 * first starts a fresh simulator process, plus a pty pair for the serial cases, through
 * startSimulator, and cleanup tears both down after every test or data row. A test then confirms
 * an image on the page and presses START or START (COM). It judges the outcome from three things:
 * the status label that result() finds, the page's trace text, and the firmware version read back
 * from the battery through mHost.firmware. A successful upgrade must change that version to
 * NewFirmware, and any other outcome must leave OldFirmware.
 */
#include "BusbridgeHost.h"
#include "FirmwareFile.h"
#include "FirmwareFiles.h"
#include "PtyPair.h"
#include "SimulatedBattery.h"
#include "SimulatorProcess.h"
#include "SrecCat.h"
#include "logging/Log.h"
#include "ui/UiFirmware.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace Logging;

namespace {

constexpr uchar Slave = 2;
// A freshly started simulator reports this firmware, so the readback shows whether a flash really
// happened.
const QByteArray OldFirmware = SimulatedBattery::DefaultFirmware;
const QByteArray NewFirmware = "V3.03.00-LFP16S";
const QByteArray BootVersion = SimulatedBattery::DefaultBootVersion;

} // namespace

// What a user does on the firmware page: a file confirmed in the dialog,
// START (over CAN) or START (COM) (over a serial port), then the result on
// the page, against a simulated battery whose firmware is read back.
class TestFirmwarePage : public QObject
{
    Q_OBJECT

private:
    QString mBinDir;
    BusbridgeHost mHost;
    std::unique_ptr<PtyPair> mPty;
    std::unique_ptr<QProcess> mSimulator;

    // The status is whichever label currently shows one of the four outcome texts; the first match
    // is returned, and an empty string if none is shown.
    QString result(UiFirmware &page) const
    {
        for (QLabel *label : page.findChildren<QLabel *>()) {
            if (QStringList{"SUCCESS", "FAILED", "SENDING", "STOPPED"}.contains(label->text()))
                return label->text();
        }
        return QString();
    }

    QByteArray firmware() { return mHost.firmware(Slave); }

private slots:
    void initTestCase()
    {
        mBinDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (mBinDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        Logger::instance().setLevel(InfoLevel);
        mHost.open(mBinDir);
    }

    // Runs after each test function and each data row, so no simulator or pty outlives its row.
    void cleanup()
    {
        if (mSimulator) {
            mSimulator->terminate();
            mSimulator->waitForFinished(5000);
            mSimulator.reset();
        }
        mPty.reset();
    }

    void cleanupTestCase() { mHost.close(); }

    // One simulated battery (with its serial boot loader on the pty pair
    // when asked), up and answering.
    bool startSimulator(const QStringList &arguments, bool serial)
    {
        // Each start gets a new pty pair and a new process; the old ones, if any, are released
        // here.
        mPty = std::make_unique<PtyPair>();
        mSimulator = std::make_unique<QProcess>();
        // "--first-id 2" makes the one battery answer as Slave.
        QStringList all{"--batteries", "1", "--first-id", "2", "--interface", mHost.bus.interfaceName()};
        if (serial)
            all << "--serial" << mPty->peerEnd();
        if (!SimulatorProcess::start(*mSimulator, all + arguments))
            return false;
        QElapsedTimer clock;
        clock.start();
        // Polls until the battery answers with its default firmware, for at most 10 s; the result
        // tells whether it ever did.
        while (firmware() != OldFirmware && clock.elapsed() < 10000) {
        }
        return firmware() == OldFirmware;
    }

    QString trace(UiFirmware &page) const { return page.findChild<QPlainTextEdit *>()->toPlainText(); }

    // Runs one upgrade the way a user does; returns the page's trace.
    QString run(const QString &way, const QStringList &faults, const QString &expected)
    {
        // Only the "com" way needs the serial boot loader.
        if (!startSimulator(faults, way == "com"))
            return QStringLiteral("no simulator");

        UiFirmware page(nullptr, mHost.service.get());
        page.Slot_ShowMonitorData(Slave);
        page.OnNewComPort(mPty->hostEnd());
        // The image carries BootVersion, so the boot-version check passes unless the row starts
        // the simulator with another boot version.
        const QByteArray image = FirmwareFiles::image(BootVersion, NewFirmware, 3000);
        // "srec" converts the image with srec_cat and feeds it through the program's own S-record
        // parser; "s19" builds the lines with test helpers; "bin" and "com" confirm the raw image.
        if (way == "srec") {
            QTemporaryDir dir;
            if (!SrecCat::convert(image, dir.filePath("new.bin"), dir.filePath("new.s19")))
                return QStringLiteral("srec_cat failed");
            const FirmwareFile::Parsed parsed = FirmwareFile::parseSRecord(dir.filePath("new.s19"));
            page.OnConfirmPath("new.s19", parsed.lines, parsed.checkValue, parsed.version);
        } else if (way == "s19") {
            const QStringList lines = FirmwareFiles::keptLines(FirmwareFiles::s19Lines(image));
            page.OnConfirmPath("new.s19", lines, FirmwareFiles::checkValue(lines), BootVersion + "V3");
        } else {
            page.OnConfirmPath("new.bin", image);
        }
        // "com" upgrades over the serial port and every other way over CAN.
        if (way == "com")
            page.upgradeByUart();
        else
            page.OnClickStart();
        // START must switch the page to SENDING synchronously; any other label here means the
        // upgrade never began.
        if (result(page) != QStringLiteral("SENDING"))
            return QStringLiteral("not started");
        // Waits up to 30 s for the page to leave SENDING.
        if (!QTest::qWaitFor([&] { return result(page) != QStringLiteral("SENDING"); }, 30000))
            return QStringLiteral("no result");
        // Progress must reach 100 only when a success is expected.
        if (expected == QStringLiteral("SUCCESS") && page.findChild<QProgressBar *>()->value() != 100)
            return QStringLiteral("progress short of 100");
        // For example "SUCCESS\n<trace>", which is why upgrade() checks for the row's result
        // followed by '\n'.
        return result(page) + QLatin1Char('\n') + page.findChild<QPlainTextEdit *>()->toPlainText();
    }

    void upgrade_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("reason");
        // The reason column is a text the trace must contain; an empty reason matches any trace.
        QTest::newRow("bin over CAN") << "bin" << QStringList() << "SUCCESS"
                                      << "Upgrade success";
        QTest::newRow("s19 over CAN") << "s19" << QStringList() << "SUCCESS"
                                      << "";
        QTest::newRow("srec_cat s19 over CAN") << "srec" << QStringList() << "SUCCESS"
                                               << "";
        QTest::newRow("bin over COM") << "com" << QStringList() << "SUCCESS"
                                      << "stop upgrading at state: 7";
        // The simulator is started with another boot version than the image carries, and the page
        // must name both versions in its failure.
        QTest::newRow("bin, other boot version")
            << "bin" << QStringList{"--boot-version", "424c313031"} << "FAILED"
            << "boot version not match: bord: BL101; file: BL100.";
        QTest::newRow("bin, package refused")
            << "bin" << QStringList{"--upgrade-refuse", "package:3"} << "FAILED"
            << "Error in transfering package: 0x00";
        QTest::newRow("s19, check value refused")
            << "s19" << QStringList{"--upgrade-refuse", "finish"} << "FAILED"
            << "failed at state: US_UPGRADE_FINISH.";
        QTest::newRow("bin over COM, package refused")
            << "com" << QStringList{"--upgrade-refuse", "package:2"} << "FAILED"
            << "stop upgrading at state: 5";
    }
    void upgrade()
    {
        QFETCH(QString, way);
        QFETCH(QStringList, faults);
        QFETCH(QString, result);
        QFETCH(QString, reason);
        // A pty pair that cannot be made marks socat as missing, and serial rows are skipped
        // instead of failing.
        if (way == "com" && !PtyPair().isValid())
            QSKIP("socat is not available");
        if (way == "srec" && !SrecCat::available())
            QSKIP("srec_cat is not available");
        const QString shown = run(way, faults, result);
        QVERIFY2(shown.startsWith(result + '\n'), qPrintable(shown.left(200)));
        QVERIFY2(shown.contains(reason), qPrintable(shown.right(300)));
        // The readback decides: NewFirmware after SUCCESS, the untouched OldFirmware after FAILED.
        QCOMPARE(firmware(), result == "SUCCESS" ? NewFirmware : OldFirmware);
    }

    // A port that cannot be opened (gone, or a typing error) ends the serial
    // upgrade in FAILED with the port's reason.
    void comPortThatCannotOpen()
    {
        // A name inside a fresh temporary directory does not exist, so opening it fails with "No
        // such file or directory".
        QTemporaryDir dir;
        const QString missing = dir.filePath("no-such-port");
        // No simulator is started here: the failure comes from the port alone, before any battery
        // is needed.
        UiFirmware page(nullptr, mHost.service.get());
        page.OnNewComPort(missing);
        page.OnConfirmPath("new.bin", FirmwareFiles::image(BootVersion, NewFirmware, 3000));
        page.upgradeByUart();
        // Polls the label for up to 5 s, because the failure is reported after upgradeByUart
        // returns.
        QTRY_COMPARE_WITH_TIMEOUT(result(page), QStringLiteral("FAILED"), 5000);
        QVERIFY2(trace(page).contains("failed to open com port: " + missing +
                                      "; error: No such file or directory."),
                 qPrintable(trace(page)));
        // A failed serial start must leave the page free for the next upgrade.
        QCOMPARE(page.running(), UiFirmware::Running::None);
    }

    // STOP while the battery has not yet answered the boot-version query:
    // its late answer must not start the flash.
    void stopDuringBootQuery()
    {
        // The battery delays its boot answer by the amount given, which leaves time to press STOP
        // while the query is pending.
        QVERIFY(startSimulator({"--boot-delay", "1000"}, false));
        UiFirmware page(nullptr, mHost.service.get());
        page.Slot_ShowMonitorData(Slave);
        page.OnConfirmPath("new.bin", FirmwareFiles::image(BootVersion, NewFirmware, 3000));
        page.OnClickStart();
        // The trace shows this frame once the query has been sent, so STOP lands between the query
        // and its answer.
        QTRY_VERIFY_WITH_TIMEOUT(trace(page).contains("Send: id: 0x01a50280"), 5000);
        // Here OnClickRefresh acts as STOP: the label must read STOPPED at once.
        page.OnClickRefresh();
        QCOMPARE(result(page), QStringLiteral("STOPPED"));
        // Past the answer's delay and the query's own time-out.
        QTest::qWait(3000);
        QCOMPARE(result(page), QStringLiteral("STOPPED"));
        // "Preparing upgrade" would show that the late answer still went on to the flash.
        QVERIFY2(!trace(page).contains("Preparing upgrade"), qPrintable(trace(page).right(300)));
        QCOMPARE(page.running(), UiFirmware::Running::None);
        QCOMPARE(firmware(), OldFirmware);
    }

    // A second START (or START (COM)) while an upgrade runs is refused; the
    // running upgrade ends with its own result and the battery is flashed once.
    void secondStartIsRefused()
    {
        // The boot delay keeps the first upgrade starting for a while, so the second click falls
        // before running() changes.
        QVERIFY(startSimulator({"--boot-delay", "500"}, false));
        UiFirmware page(nullptr, mHost.service.get());
        page.Slot_ShowMonitorData(Slave);
        page.OnNewComPort(QStringLiteral("/dev/null-port"));
        // A larger image makes the upgrade last long enough for the later refusals to hit a
        // running upgrade.
        page.OnConfirmPath("new.bin", FirmwareFiles::image(BootVersion, NewFirmware, 40000));
        page.OnClickStart();
        // Pressed again at once, while the boot query of the first start is still pending.
        page.OnClickStart();
        // Waits until the page reports a running CAN image upgrade before trying again.
        QTRY_COMPARE_WITH_TIMEOUT(page.running(), UiFirmware::Running::CanImage, 5000);
        page.OnClickStart();
        page.upgradeByUart();
        // Three refusals: the second OnClickStart, the third OnClickStart and the upgradeByUart
        // call.
        QCOMPARE(trace(page).count("An upgrade is running: wait for its result or press STOP first."), 3);
        QTRY_VERIFY_WITH_TIMEOUT(result(page) != QStringLiteral("SENDING"), 60000);
        QCOMPARE(result(page), QStringLiteral("SUCCESS"));
        QCOMPARE(firmware(), NewFirmware);
        // Long enough for a queued query's late answer to start a second flash.
        QTest::qWait(2500);
        // Exactly one "Preparing upgrade" means only the first START flashed the battery.
        QCOMPARE(trace(page).count("Preparing upgrade"), 1);
        QCOMPARE(result(page), QStringLiteral("SUCCESS"));
        QCOMPARE(page.running(), UiFirmware::Running::None);
    }
};

QTEST_MAIN(TestFirmwarePage)
#include "tst_firmwarepage.moc"
