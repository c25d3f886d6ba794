#include "AppConfig.h"
#include "BatteryPack.h"
#include "BroadcastFrames.h"
#include "PrivateBus.h"
#include "can/SignalValues.h"
#include "ui/MainWidger.h"
#include "ui/UiActiveEvent.h"
#include "ui/UiBaseInfo.h"
#include "ui/UiKeyValue.h"
#include "ui/UiMainLeft.h"
#include "ui/UiMainTop.h"
#include "ui/UiPackVoltageStatus.h"
#include "ui/UiParallelInfo.h"

#include <QApplication>
#include <QCanBus>
#include <QCanBusDevice>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// The program's pages live on a bus: four simulated batteries and a battery
// played frame by frame by a plain Qt CAN peer, reached through the
// busbridge adapter library on a private virtual bus.
namespace {
const quint32 PeerBattery = 9;

QStringList items(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

QStringList valueLabels(const QWidget *page)
{
    QStringList texts;
    for (const QLabel *label : page->findChildren<QLabel *>(QStringLiteral("BaseInfoMainIconLabel")))
        texts << label->text();
    return texts;
}

QString statusOf(const QWidget *page)
{
    return page->findChild<UiKeyValue *>(QStringLiteral("BaseInfoStatus"))->value();
}

// The peer's battery: 51.2 V, -20.0 A, discharging, one protection, one
// flag and one alarm.
QVector<QCanBusFrame> peerFrames(quint8 life)
{
    using namespace BroadcastFrames;
    const auto frame = [](quint32 key, const QByteArray &data) {
        QCanBusFrame canFrame(key << 8 | PeerBattery, data);
        canFrame.setExtendedFrameFormat(true);
        return canFrame;
    };
    QByteArray lifeFrame = data("00000000000000");
    lifeFrame.append(char(life));
    return {
        // 51.2 V, -20.0 A, 80.5 %, 99.0, discharging (as in tst_livepages)
        frame(0x20080, data("02000af0c97de002")),
        frame(0x20180, data(CellOverVoltageAndChargeAlarm)),
        frame(0x20280, data(WireBreakFlag)),
        // pre-charge relay closed (bit 19)
        frame(0x20480, data("0000080000000000")),
        // -5 at sensor 3, -20 at sensor 8
        frame(0x20780, data("2303140800000000")),
        // 3457 mV at cell 12, 3001 mV at cell 2
        frame(0x20980, data("0d810c0bb9020000")),
        // life counter in byte 7
        frame(0x20A80, lifeFrame),
        // energy counter 12345678
        frame(0x20E80, data("0000000000bc614e")),
    };
}
} // namespace

class TestLiveBus : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    PrivateBus mBus;
    MainWidger *mWindow = nullptr; // never destroyed: that would end the process
    std::unique_ptr<BatteryPack> mPack;
    std::unique_ptr<QCanBusDevice> mPeer;
    QTimer mPeerTimer;
    quint8 mPeerLife = 0;
    bool mPeerLifeFrozen = false;

    QComboBox *batteries() const
    {
        return mWindow->top()->findChild<QComboBox *>(QStringLiteral("MainTopBatteryId"));
    }
    QWidget *page(int index) const { return mWindow->stack()->widget(index); }

    // Clicks a button that must not raise a message box; one that comes is
    // closed and reported.
    bool clickWithoutBox(QPushButton *button)
    {
        bool boxShown = false;
        QTimer watchdog;
        connect(&watchdog, &QTimer::timeout, [&boxShown] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                boxShown = true;
                modal->close();
            }
        });
        watchdog.start(100);
        button->click();
        return !boxShown;
    }

private slots:
    void initTestCase()
    {
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        QVERIFY(mBus.isValid());
        mBus.selectForBusbridge();
        qputenv("ORVALIX_VCI", QDir(binDir).filePath(QStringLiteral("busbridge")).toUtf8());

        mWindow = new MainWidger(AppConfig(mDir.path()));
        mWindow->show();
    }

    void openCanBusShowsSimulatedBatteries()
    {
        auto *open = mWindow->left()->findChild<QPushButton *>(QStringLiteral("MainLeftOpenCan"));
        QVERIFY(clickWithoutBox(open));
        QCOMPARE(open->styleSheet(), UiMainLeft::openButtonStyleSheet(true));

        mPack = std::make_unique<BatteryPack>(4, 0, 1);
        mPack->setPeriod(200);
        QString error;
        QVERIFY2(mPack->open(QStringLiteral("virtualcan"), mBus.interfaceName(), &error), qPrintable(error));

        QTRY_COMPARE_WITH_TIMEOUT(items(batteries()), QStringList({"00", "01", "02", "03"}), 10000);
        QCOMPARE(batteries()->currentText(), QStringLiteral("00"));

        QWidget *base = page(MainWidger::BaseInfo);
        // A battery is listed by whichever of its frames comes first; until
        // its voltage frame arrives the page shows the catalogue's zero.
        const auto voltageShown = [base] {
            const double voltage = valueLabels(base).at(1).toDouble();
            return voltage > 40 && voltage < 60;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(voltageShown(), qPrintable(valueLabels(base).at(1)), 10000);
        QVERIFY(statusOf(base) != QLatin1String("Offline"));

        // Live: the readings move.
        const QStringList first = valueLabels(base);
        QTRY_VERIFY_WITH_TIMEOUT(valueLabels(base) != first, 15000);

        auto *parallel = qobject_cast<UiParallelInfo *>(page(MainWidger::ParallelInfo));
        QTRY_VERIFY_WITH_TIMEOUT(parallel->packs()[3]->statusText() != QLatin1String("Offline"), 3000);
        for (int devId = 0; devId < 4; ++devId)
            QVERIFY(parallel->packs()[devId]->voltageText().toDouble() > 40);
        QCOMPARE(parallel->packs()[4]->statusText(), QStringLiteral("Offline"));
    }

    void batteryOfAnotherClientShowsExactValues()
    {
        QString error;
        mPeer.reset(
            QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), mBus.interfaceName(), &error));
        QVERIFY2(mPeer, qPrintable(error));
        QVERIFY(mPeer->connectDevice());
        QTRY_COMPARE(mPeer->state(), QCanBusDevice::ConnectedState);
        connect(&mPeerTimer, &QTimer::timeout, this, [this] {
            if (!mPeerLifeFrozen)
                ++mPeerLife;
            for (const QCanBusFrame &frame : peerFrames(mPeerLife))
                mPeer->writeFrame(frame);
        });
        mPeerTimer.start(200);

        QTRY_VERIFY_WITH_TIMEOUT(items(batteries()).contains(QStringLiteral("09")), 5000);
        batteries()->setCurrentText(QStringLiteral("09"));
        QWidget *base = page(MainWidger::BaseInfo);
        QTRY_COMPARE_WITH_TIMEOUT(valueLabels(base),
                                  QStringList({"80.5", "51.2", "-20.0", "1.024", "12.35", "99.0"}), 3000);
        QCOMPARE(statusOf(base), QStringLiteral("Discharging"));

        QString listed;
        QTimer::singleShot(1500, [&listed] {
            if (auto *dialog = qobject_cast<UiActiveEvent *>(QApplication::activeModalWidget())) {
                listed = dialog->text();
                dialog->close();
            }
        });
        mWindow->top()->findChild<QPushButton *>(QStringLiteral("MainTopProtect"))->click();
        QCOMPARE(listed,
                 QStringLiteral("Cell Over Voltage(L2 Error)\r\nCell Voltage Wire Break(Error)\r\n\r\n"
                                "Charge Over Current(L1 Error)\r\n"));
    }

    void silentLifeCounterGoesOfflineInTenToElevenSeconds()
    {
        QWidget *base = page(MainWidger::BaseInfo);
        auto *parallel = qobject_cast<UiParallelInfo *>(page(MainWidger::ParallelInfo));
        SignalValues *values = SignalValues::instance();
        auto *supervision = values->findChild<QTimer *>();
        QVERIFY(supervision);

        // Timed from the last life-counter change the program really took in
        // and counted in supervision ticks: on a loaded machine frames and
        // ticks come late, never early, and Offline still takes exactly the
        // eleventh tick after that change.
        QVariant life = values->value(PeerBattery, SignalValues::LifeCounterSignal);
        QElapsedTimer sinceLastChange;
        sinceLastChange.start();
        int ticks = 0;
        int ticksToOffline = 0;
        qint64 msToOffline = 0;
        const auto observe = [&] {
            const QVariant now = values->value(PeerBattery, SignalValues::LifeCounterSignal);
            if (now != life) {
                life = now;
                sinceLastChange.restart();
                ticks = 0;
            }
        };
        QTimer watch;
        connect(&watch, &QTimer::timeout, observe);
        watch.start(5);
        // Connected after the catalogue's own slot, so it runs right after
        // each tick; the local timer as context ends it with this test.
        connect(supervision, &QTimer::timeout, &watch, [&] {
            observe();
            ++ticks;
            const int status = values->value(PeerBattery, SignalValues::StatusSignal).toInt();
            if (ticksToOffline == 0 && status == SignalValues::StatusOffline) {
                ticksToOffline = ticks;
                msToOffline = sinceLastChange.elapsed();
            }
        });
        mPeerLifeFrozen = true;

        QTRY_VERIFY_WITH_TIMEOUT(ticksToOffline > 0, 60000);
        QCOMPARE(ticksToOffline, 11);
        QVERIFY2(msToOffline >= 9500, qPrintable(QString::number(msToOffline)));
        // The pages poll once a second.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(base), QStringLiteral("Offline"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(parallel->packs()[PeerBattery]->statusText(), QStringLiteral("Offline"),
                                  5000);
        QCOMPARE(valueLabels(base).at(1), QStringLiteral("51.2"));
        QCOMPARE(parallel->packs()[PeerBattery]->voltageText(), QStringLiteral("51.20"));
        QVERIFY(parallel->packs()[0]->statusText() != QLatin1String("Offline"));
        mPeerTimer.stop();
    }

    void closeCanBusTakesEveryBatteryOffline()
    {
        auto *close = mWindow->left()->findChild<QPushButton *>(QStringLiteral("MainLeftCloseCan"));
        QVERIFY(clickWithoutBox(close));
        auto *open = mWindow->left()->findChild<QPushButton *>(QStringLiteral("MainLeftOpenCan"));
        QCOMPARE(open->styleSheet(), UiMainLeft::openButtonStyleSheet(false));
        auto *parallel = qobject_cast<UiParallelInfo *>(page(MainWidger::ParallelInfo));
        parallel->Slot_ShowMonitorData();
        for (const UiPackVoltageStatus *pack : parallel->packs())
            QCOMPARE(pack->statusText(), QStringLiteral("Offline"));
        mPack->close();
        mPeer->disconnectDevice();
    }
};

QTEST_MAIN(TestLiveBus)
#include "tst_livebus.moc"
