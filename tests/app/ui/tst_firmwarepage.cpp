#include "BusbridgeHost.h"
#include "FirmwareFile.h"
#include "FirmwareFiles.h"
#include "PtyPair.h"
#include "SimulatedBattery.h"
#include "SrecCat.h"
#include "logging/Log.h"
#include "ui/UiFirmware.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <memory>

using namespace Logging;

namespace {

constexpr uchar Slave = 2;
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

    // Runs one upgrade the way a user does; returns the page's trace.
    QString run(const QString &way, const QStringList &faults, const QString &expected)
    {
        mPty = std::make_unique<PtyPair>();
        mSimulator = std::make_unique<QProcess>();
        mSimulator->setProgram(QDir(mBinDir).filePath("orvalix-sim"));
        const QString bus = mHost.bus.interfaceName();
        QStringList arguments{"--batteries", "1", "--first-id", "2", "--interface", bus};
        if (way == "com")
            arguments << "--serial" << mPty->peerEnd();
        mSimulator->setArguments(arguments + faults);
        mSimulator->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mSimulator->start();
        if (!mSimulator->waitForReadyRead(5000))
            return QStringLiteral("no simulator");
        QElapsedTimer clock;
        clock.start();
        while (firmware() != OldFirmware && clock.elapsed() < 10000) {
        }

        UiFirmware page(nullptr, mHost.service.get());
        page.Slot_ShowMonitorData(Slave);
        page.OnNewComPort(mPty->hostEnd());
        const QByteArray image = FirmwareFiles::image(BootVersion, NewFirmware, 3000);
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
        if (way == "com")
            page.upgradeByUart();
        else
            page.OnClickStart();
        if (result(page) != QStringLiteral("SENDING"))
            return QStringLiteral("not started");
        if (!QTest::qWaitFor([&] { return result(page) != QStringLiteral("SENDING"); }, 30000))
            return QStringLiteral("no result");
        if (expected == QStringLiteral("SUCCESS") && page.findChild<QProgressBar *>()->value() != 100)
            return QStringLiteral("progress short of 100");
        return result(page) + QLatin1Char('\n') + page.findChild<QTextEdit *>()->toPlainText();
    }

    void upgrade_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("reason");
        QTest::newRow("bin over CAN") << "bin" << QStringList() << "SUCCESS"
                                      << "Upgrade success";
        QTest::newRow("s19 over CAN") << "s19" << QStringList() << "SUCCESS"
                                      << "";
        QTest::newRow("srec_cat s19 over CAN") << "srec" << QStringList() << "SUCCESS"
                                               << "";
        QTest::newRow("bin over COM") << "com" << QStringList() << "SUCCESS"
                                      << "stop upgrading at state: 7";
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
        if (way == "com" && !PtyPair().isValid())
            QSKIP("socat is not available");
        if (way == "srec" && !SrecCat::available())
            QSKIP("srec_cat is not available");
        const QString shown = run(way, faults, result);
        QVERIFY2(shown.startsWith(result + '\n'), qPrintable(shown.left(200)));
        QVERIFY2(shown.contains(reason), qPrintable(shown.right(300)));
        QCOMPARE(firmware(), result == "SUCCESS" ? NewFirmware : OldFirmware);
    }
};

QTEST_MAIN(TestFirmwarePage)
#include "tst_firmwarepage.moc"
