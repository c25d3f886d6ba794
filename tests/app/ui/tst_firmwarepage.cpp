#include "FirmwareFiles.h"
#include "PrivateBus.h"
#include "PtyPair.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciLibrary.h"
#include "logging/Log.h"
#include "ui/UiFirmware.h"

#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QtTest>
#include <memory>

using namespace Logging;

namespace {

constexpr uchar Slave = 2;
const QByteArray OldFirmware = "V2.10.07-LFP16S";
const QByteArray NewFirmware = "V3.03.00-LFP16S";
const QByteArray BootVersion = "BL100";

} // namespace

// What a user does on the firmware page: a file confirmed in the dialog,
// START (over CAN) or START (COM) (over a serial port), then the result on
// the page, against a simulated battery whose firmware is read back.
class TestFirmwarePage : public QObject
{
    Q_OBJECT

private:
    QString mBinDir;
    PrivateBus mBus;
    std::unique_ptr<VciLibrary> mLibrary;
    std::unique_ptr<SignalValues> mSignals;
    std::unique_ptr<CanService> mCan;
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

    QByteArray firmware()
    {
        QByteArray version;
        return mCan->readFirmwareVersion(Slave, version) == 0 ? version : QByteArray("no answer");
    }

private slots:
    void initTestCase()
    {
        mBinDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (mBinDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        Logger::instance().setLevel(InfoLevel);
        QVERIFY(mBus.isValid());
        mBus.selectForBusbridge();
        mLibrary = std::make_unique<VciLibrary>(QDir(mBinDir).filePath("busbridge"));
        QVERIFY(mLibrary->load());
        mSignals = std::make_unique<SignalValues>();
        mCan = std::make_unique<CanService>(mLibrary->functions(), mSignals.get());
        QCOMPARE(mCan->initService(4, 0, true, 0, 250), 0);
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

    void cleanupTestCase()
    {
        if (mCan)
            mCan->closeService();
        mCan.reset();
        mSignals.reset();
    }

    void upgrade_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("bin over CAN") << "bin";
        QTest::newRow("s19 over CAN") << "s19";
        QTest::newRow("bin over COM") << "com";
    }
    void upgrade()
    {
        QFETCH(QString, way);
        mPty = std::make_unique<PtyPair>();
        if (way == "com" && !mPty->isValid())
            QSKIP("socat is not available");
        mSimulator = std::make_unique<QProcess>();
        mSimulator->setProgram(QDir(mBinDir).filePath("orvalix-sim"));
        QStringList arguments{"--batteries", "1", "--first-id", "2", "--interface", mBus.interfaceName()};
        if (way == "com")
            arguments << "--serial" << mPty->peerEnd();
        mSimulator->setArguments(arguments);
        mSimulator->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mSimulator->start();
        QVERIFY(mSimulator->waitForReadyRead(5000));
        QTRY_COMPARE_WITH_TIMEOUT(firmware(), OldFirmware, 10000);

        UiFirmware page(nullptr, mCan.get());
        page.Slot_ShowMonitorData(Slave);
        page.OnNewComPort(mPty->hostEnd());
        const QByteArray image = FirmwareFiles::image(BootVersion, NewFirmware, 3000);
        if (way == "s19") {
            const QStringList lines = FirmwareFiles::keptLines(FirmwareFiles::s19Lines(image));
            page.OnConfirmPath("new.s19", lines, FirmwareFiles::checkValue(lines), BootVersion + "V3");
        } else {
            page.OnConfirmPath("new.bin", image);
        }
        if (way == "com")
            page.upgradeByUart();
        else
            page.OnClickStart();
        QCOMPARE(result(page), QStringLiteral("SENDING"));
        QTRY_COMPARE_WITH_TIMEOUT(result(page), QStringLiteral("SUCCESS"), 20000);
        QCOMPARE(page.findChild<QProgressBar *>()->value(), 100);
        QCOMPARE(firmware(), NewFirmware);
    }
};

QTEST_MAIN(TestFirmwarePage)
#include "tst_firmwarepage.moc"
