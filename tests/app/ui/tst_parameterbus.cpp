/*
 * Runs the parameter and manufacturing pages against a BatteryPack of simulated batteries on a
 * PrivateBus virtual CAN interface. CanService drives that bus through the busbridge library,
 * loaded from ORVALIX_BIN_DIR. initTestCase builds the pack, service and both pages once, so the
 * tests share their state and run in declaration order. For example, codesAreReadBack writes the
 * serial that goodReadClearsTheRefusedMark reads back. Some tests add their own bus participants:
 * a separate simulator process that drops answers, or PeerBattery, a plain QCanBusDevice client.
 * smallPage builds short pages from the first lines of the catalogue.
 */
#include "BatteryPack.h"
#include "BusMembership.h"
#include "LogCapture.h"
#include "PrivateBus.h"
#include "SimulatorProcess.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/ThresholdSetting.h"
#include "can/VciLibrary.h"
#include "logging/Log.h"
#include "ui/UiManufacturing.h"
#include "ui/UiParamSetting.h"
#include "ui/UiParameter.h"
#include "ui/UiRelayButton.h"
#include "ui/UiRelayControls.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

// The parameter and manufacturing pages against simulated batteries on a
// private virtual bus, reached through the busbridge adapter library: two
// batteries, ids 2 and 3, whose parameters differ from the defaults.
using namespace Logging;

namespace {
// Battery 2 is the battery both shared pages monitor. The two signal indexes are read from
// SignalValues, and several waits require StatusSignal to differ from 3 before a battery is used.
const uchar Battery = 2;
const int StatusSignal = 5;
const int EnergySignal = 93;

// One parameter field: the setting group that holds it and its position within the group.
struct Cell
{
    UiParamSetting *setting;
    int position;
};

// Flattens every group in page order. The tests index this list with the same i as the catalogue
// items, so they rely on the two orders matching.
QList<Cell> cells(const UiParameter &page)
{
    QList<Cell> all;
    for (UiParamSetting *setting : page.settings()) {
        for (int i = 0; i < setting->count(); ++i)
            all.append({setting, i});
    }
    return all;
}

void invoke(QObject *page, const char *slot)
{
    QVERIFY(QMetaObject::invokeMethod(page, slot));
}

// A battery played by a plain CAN client: it answers parameter writes,
// refusing the indexes in `refused`, and records each write it sees as
// "index: bus value".
class PeerBattery : public QObject
{
public:
    // The address this client answers as, with no simulated battery behind it.
    static constexpr quint32 Id = 10;

    // Parameter indexes answered with status 0 instead of 1.
    QSet<quint8> refused;
    QStringList writes;

    bool join(const QString &interfaceName)
    {
        // Each step must succeed in turn: device created, connected, the connected state reached,
        // and the membership confirmed as forwarded. Only then is answer connected, so a failed
        // join never answers frames.
        mDevice.reset(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), interfaceName));
        if (!mDevice || !mDevice->connectDevice() ||
            !QTest::qWaitFor([this] { return mDevice->state() == QCanBusDevice::ConnectedState; }) ||
            !BusMembership::waitUntilForwarded(*mDevice, interfaceName))
            return false;
        connect(mDevice.get(), &QCanBusDevice::framesReceived, this, &PeerBattery::answer);
        return true;
    }

private:
    void answer()
    {
        while (mDevice->framesAvailable() > 0) {
            const QCanBusFrame frame = mDevice->readFrame();
            const QByteArray data = frame.payload();
            // Only write requests to this address pass: identifier 0x18F00080 | 10 << 8 =
            // 0x18F00A80 with five bytes, one index byte and a four-byte value. Reads, broadcasts
            // and frames for other batteries are skipped.
            if (frame.frameId() != (0x18F00080u | Id << 8) || data.size() != 5)
                continue;
            const quint8 index = quint8(data.at(0));
            // The recorded value is the big-endian bus value, so it already includes the item's
            // offset.
            writes << QStringLiteral("%1: %2").arg(index).arg(qFromBigEndian<quint32>(data.constData() + 1));
            // The reply goes to 0x18F08000 | 10 = 0x18F0800A. It holds the echoed index, status 0
            // for a refused index or 1 otherwise, and six zero bytes.
            QCanBusFrame reply(0x18F08000u | Id, QByteArray(1, char(index)) +
                                                     QByteArray(1, refused.contains(index) ? 0 : 1) +
                                                     QByteArray(6, '\0'));
            // The identifiers are 29-bit, so the reply must use the extended frame format.
            reply.setExtendedFrameFormat(true);
            mDevice->writeFrame(reply);
        }
    }

    std::unique_ptr<QCanBusDevice> mDevice;
};
} // namespace

class TestParameterBus : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    // The virtual interface shared by the pack, the busbridge library, the simulator process and
    // the peer clients.
    PrivateBus mBus;
    // The full catalogue, kept to compute the values each battery is seeded with and the values
    // the tests expect back.
    QList<ThresholdSettingItem> mItems;
    std::unique_ptr<BatteryPack> mPack;
    std::unique_ptr<VciLibrary> mLibrary;
    std::unique_ptr<SignalValues> mSignals;
    std::unique_ptr<CanService> mService;
    std::unique_ptr<UiParameter> mPage;
    std::unique_ptr<UiManufacturing> mProduction;

    SimulatedBattery &battery() const { return *mPack->batteryAt(Battery); }

    // A page over the first lines of the delivered catalogue.
    std::unique_ptr<UiParameter> smallPage(int lines)
    {
        // Copies the first `lines` lines of the delivered catalogue into small<lines>.cfg in the
        // temporary directory. The catalogue must have at least that many lines. Either file
        // failing to open yields nullptr.
        QFile source(QStringLiteral(THRESHOLD_CFG));
        if (!source.open(QIODevice::ReadOnly))
            return nullptr;
        const QList<QByteArray> all = source.readAll().split('\n');
        const QString path = mDir.filePath(QStringLiteral("small%1.cfg").arg(lines));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
        for (int i = 0; i < lines; ++i)
            file.write(all.at(i) + '\n');
        file.close();
        auto page = std::make_unique<UiParameter>(true, mService.get(), mSignals.get(), path);
        // Shown for battery 2 by default. Callers switch it to another address where needed.
        page->Slot_ShowMonitorData(Battery);
        return page;
    }

    QString readAllSheet(const UiParameter &page) const
    {
        // The READ ALL button is found by object name. Its style sheet reports the outcome of the
        // last read of all items.
        return page.findChild<QPushButton *>(QStringLiteral("ParameterReadAll"))->styleSheet();
    }

private slots:
    void initTestCase()
    {
        // QSKIP in initTestCase skips every test in the class, leaving the members unbuilt.
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        QVERIFY(mBus.isValid());
        mBus.selectForBusbridge();

        ThresholdSetting catalogue;
        // A separate catalogue instance, loaded only to seed the pack and to know what each field
        // should show.
        QCOMPARE(catalogue.loadSetting(QStringLiteral(THRESHOLD_CFG)), 0);
        mItems = catalogue.items();
        QCOMPARE(mItems.size(), UiParameter::ItemLimit);
        // Every parameter 7 x (position + 1) above its default.
        QHash<quint8, quint32> parameters;
        // Each item's bus value is its default plus 7 x (position + 1) plus its offset. Item 0
        // with default 10 and offset 0 would hold 17, and the page should show 17 after a read.
        // Since every item differs from its default by a different amount, a value landing in the
        // wrong field is noticed.
        for (int i = 0; i < mItems.size(); ++i)
            parameters.insert(quint8(mItems.at(i).parameterIndex),
                              quint32(mItems.at(i).defaultValue + 7 * (i + 1)) + mItems.at(i).offset);

        mPack = std::make_unique<BatteryPack>(2, Battery, 1, parameters);
        mPack->setPeriod(100);
        QString error;
        QVERIFY2(mPack->open(QStringLiteral("virtualcan"), mBus.interfaceName(), &error), qPrintable(error));

        mLibrary = std::make_unique<VciLibrary>(QDir(binDir).filePath(QStringLiteral("busbridge")));
        QVERIFY(mLibrary->load());
        mSignals = std::make_unique<SignalValues>();
        mService = std::make_unique<CanService>(mLibrary->functions(), mSignals.get());
        // The service keeps its own catalogue, loaded before the service is started.
        QCOMPARE(mService->thresholdSetting().loadSetting(QStringLiteral(THRESHOLD_CFG)), 0);
        QCOMPARE(mService->initService(4, 0, true, 0, 250), 0);
        // Waits up to 10 s for battery 2's status signal to leave 3 before any page is built.
        QTRY_VERIFY_WITH_TIMEOUT(mSignals->value(Battery, StatusSignal).toInt() != 3, 10000);

        mPage = std::make_unique<UiParameter>(true, mService.get(), mSignals.get(),
                                              QStringLiteral(THRESHOLD_CFG));
        mPage->Slot_ShowMonitorData(Battery);
        mProduction = std::make_unique<UiManufacturing>(mService.get(), mSignals.get());
        mProduction->Slot_ShowMonitorData(Battery);
    }

    void cleanupTestCase()
    {
        // The pages go first because they were built over the service. mService is checked because
        // a skipped initTestCase never created it.
        mPage.reset();
        mProduction.reset();
        if (mService)
            mService->closeService();
        mService.reset();
        mSignals.reset();
        mPack.reset();
    }

    void readAllFillsEveryField()
    {
        mPage->OnClickReadAll();
        const QList<Cell> all = cells(*mPage);
        QCOMPARE(all.size(), UiParameter::ItemLimit);
        for (int i = 0; i < all.size(); ++i) {
            const Cell &cell = all.at(i);
            const ThresholdSettingItem &item = cell.setting->items().at(cell.position);
            // Style 1 is the state shown green, and READ ALL turns #00FF00 only when every field
            // has it. Each field must show its seeded value minus the offset, default + 7 x
            // (position + 1).
            QCOMPARE(cell.setting->style(cell.position), 1);
            QCOMPARE(cell.setting->text(cell.position), QString::number(item.defaultValue + 7 * (i + 1)));
        }
        QCOMPARE(readAllSheet(*mPage), UiParameter::readAllStyleSheet(QStringLiteral("#00FF00")));
    }

    // A temperature limit with offset 40: -12 reaches the battery as 28.
    void writtenValueReadsBack()
    {
        // Group 6, position 0 has offset 40, so the typed -12 is sent as -12 + 40 = 28.
        UiParamSetting *setting = mPage->settings().at(6);
        const ThresholdSettingItem item = setting->items().at(0);
        QCOMPARE(item.offset, 40u);
        setting->valueChanged(0, QStringLiteral("-12"));
        setting->findChildren<QPushButton *>(QStringLiteral("UiParamSettingWrite")).at(0)->click();
        QCOMPARE(setting->style(0), 1);
        QCOMPARE(battery().parameter(quint8(item.parameterIndex)), 28u);
        // Recover default changes only the field, not the battery. The following Read then brings
        // back 28 - 40 = -12.
        mPage->OnClickRecoverDefault();
        QCOMPARE(setting->text(0), QString::number(item.defaultValue));
        setting->findChildren<QPushButton *>(QStringLiteral("UiParamSettingRead")).at(0)->click();
        QCOMPARE(setting->text(0), QStringLiteral("-12"));
        QCOMPARE(setting->style(0), 1);
    }

    // The charge relay is closed; a click opens it, and the page shows it
    // open once the battery's broadcast says so.
    void relayFollowsTheBattery()
    {
        // Relay 1 starts closed. A click opens it on the battery, then signal 58 reports 0, and
        // only then does the button show it off, within 2.5 s. The second click closes it again.
        UiRelayButton *charge = mPage->relayControls()->relay(1);
        QTRY_VERIFY_WITH_TIMEOUT(charge->isOn(), 3000);
        charge->button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!battery().relay(1), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(mSignals->value(Battery, 58).toInt(), 0, 1000);
        QTRY_VERIFY_WITH_TIMEOUT(!charge->isOn(), 2500);
        charge->button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(charge->isOn(), 3500);
        QVERIFY(battery().relay(1));
    }

    // The simulator program drops half its answers: every item shown green
    // holds the battery's value, and READ ALL is green only if every item is.
    void droppedAnswersAreRetried()
    {
        // A separate simulator process at address 7 drops half its answers. It serves the
        // catalogue defaults, which is what every green field must show.
        const uchar Lossy = 7;
        QProcess simulator;
        QVERIFY(SimulatorProcess::start(simulator, {"--batteries", "1", "--first-id", QString::number(Lossy),
                                                    "--period", "100", "--drop-answers", "50", "--threshold",
                                                    QStringLiteral(THRESHOLD_CFG), "--interface",
                                                    mBus.interfaceName()}));
        QTRY_VERIFY_WITH_TIMEOUT(mSignals->value(Lossy, StatusSignal).toInt() != 3, 10000);

        const auto page = smallPage(24);
        // The page is switched to the lossy battery before reading, so battery 2 is not asked.
        page->Slot_ShowMonitorData(Lossy);
        page->OnClickReadAll();
        // Stopped right after the read so it no longer transmits on the shared bus during later
        // tests.
        simulator.terminate();
        QVERIFY(simulator.waitForFinished(5000));
        int green = 0;
        for (const Cell &cell : cells(*page)) {
            const int style = cell.setting->style(cell.position);
            // A read ends either green (1) or failed (2), never another state.
            QVERIFY(style == 1 || style == 2);
            if (style == 1) {
                ++green;
                QCOMPARE(cell.setting->text(cell.position),
                         QString::number(cell.setting->items().at(cell.position).defaultValue));
            }
        }
        // With three attempts an item fails one time in eight.
        QVERIFY2(green >= 12, qPrintable(QString::number(green)));
        QCOMPARE(readAllSheet(*page), UiParameter::readAllStyleSheet(green == 24 ? QStringLiteral("#00FF00")
                                                                                 : QStringLiteral("yellow")));
    }

    void silentBatteryEndsYellow()
    {
        const auto page = smallPage(2);
        // The pack stays silent only for this read, so later tests find battery 2 answering again.
        mPack->setSilent(true);
        page->OnClickReadAll();
        mPack->setSilent(false);
        for (const Cell &cell : cells(*page))
            QCOMPARE(cell.setting->style(cell.position), 2);
        QCOMPARE(readAllSheet(*page), UiParameter::readAllStyleSheet(QStringLiteral("yellow")));
    }

    // The battery falls silent in the middle of WRITE ALL: what was taken
    // is green, the rest is marked and never sent.
    void batteryGoesAwayDuringWriteAll()
    {
        // Each field is set to default + 1, recording the battery's value beforehand so that
        // untouched items can be recognised afterwards.
        const QList<Cell> all = cells(*mPage);
        QList<quint32> before;
        for (int i = 0; i < all.size(); ++i) {
            const ThresholdSettingItem &item = all.at(i).setting->items().at(all.at(i).position);
            before << battery().parameter(quint8(item.parameterIndex));
            all.at(i).setting->valueChanged(uint(all.at(i).position), QString::number(item.defaultValue + 1));
        }
        // Silent once the battery has taken the fifth item.
        const ThresholdSettingItem &fifth = all.at(4).setting->items().at(all.at(4).position);
        // WRITE ALL blocks, yet this 5 ms timer fires during it, so the write must run the event
        // loop while it waits for answers. The pack falls silent as soon as the fifth item's value
        // changes.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (battery().parameter(quint8(fifth.parameterIndex)) != before.at(4)) {
                mPack->setSilent(true);
                watch.stop();
            }
        });
        watch.start(5);
        mPage->OnClickWriteAll();
        mPack->setSilent(false);
        int written = 0;
        // The green fields must form a prefix: once one item fails, every later one is marked 3
        // and keeps its earlier value on the battery.
        for (int i = 0; i < all.size(); ++i) {
            const ThresholdSettingItem &item = all.at(i).setting->items().at(all.at(i).position);
            const quint32 now = battery().parameter(quint8(item.parameterIndex));
            if (all.at(i).setting->style(all.at(i).position) == 1) {
                QCOMPARE(written, i); // green only before the first failure
                QCOMPARE(now, quint32(item.defaultValue + 1) + item.offset);
                ++written;
            } else {
                QCOMPARE(all.at(i).setting->style(all.at(i).position), 3);
                QCOMPARE(now, before.at(i));
            }
        }
        // At least the five items taken before the silence, but fewer than all, since the write
        // stopped.
        QVERIFY2(written >= 5 && written < all.size(), qPrintable(QString::number(written)));
        QCOMPARE(mPage->findChild<QPushButton *>(QStringLiteral("ParameterWriteAll"))->styleSheet(),
                 UiParameter::writeAllStyleSheet(QStringLiteral("red")));
        // Waits for battery 2 to report a status other than 3 again before the following tests use
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(mSignals->value(Battery, StatusSignal).toInt() != 3, 5000);
    }

    void codesAreReadBack()
    {
        mProduction->serialField()->setText(QStringLiteral("ORX2026-000123"));
        mProduction->modelField()->setText(QStringLiteral("LFP-51.2V-50Ah"));
        invoke(mProduction.get(), "OnClickWriteSerial");
        invoke(mProduction.get(), "OnClickWriteModel");
        // The battery code starts with the written serial and its terminating zero byte.
        QCOMPARE(battery().batteryCode().left(15), QByteArray("ORX2026-000123\0", 15));
        mProduction->serialField()->clear();
        mProduction->modelField()->clear();
        invoke(mProduction.get(), "OnClickReadSerial");
        invoke(mProduction.get(), "OnClickReadModel");
        QCOMPARE(mProduction->serialField()->text(), QStringLiteral("ORX2026-000123"));
        QCOMPARE(mProduction->modelField()->text(), QStringLiteral("LFP-51.2V-50Ah"));
        // Two writes and two reads all passed. No earlier test in this class operates the shared
        // manufacturing page, so its counts are exactly 4 and 0.
        QCOMPARE(mProduction->failedCount(), 0u);
        QCOMPARE(mProduction->passCount(), 4u);
    }

    // A code refused on the page is marked until the battery's own code is
    // read into the field.
    void goodReadClearsTheRefusedMark()
    {
        // The euro sign lies outside Latin-1, so the write is refused and the field marked.
        // Reading then fills it with the serial written by codesAreReadBack, which removes the
        // mark.
        mProduction->serialField()->setText(QStringLiteral("code \u20ac"));
        invoke(mProduction.get(), "OnClickWriteSerial");
        QCOMPARE(mProduction->serialField()->styleSheet(), UiManufacturing::refusedFieldStyleSheet());
        invoke(mProduction.get(), "OnClickReadSerial");
        QCOMPARE(mProduction->serialField()->text(), QStringLiteral("ORX2026-000123"));
        QCOMPARE(mProduction->serialField()->styleSheet(), QString());
    }

    void clearEnergyResetsTheCounter()
    {
        // The counter must first exceed 1000000, so that its drop below 10000 within 2 s shows the
        // clear took effect.
        QTRY_VERIFY_WITH_TIMEOUT(mSignals->value(Battery, EnergySignal).toUInt() > 1000000, 2000);
        invoke(mProduction.get(), "OnClickClearHistoryEnergy");
        QCOMPARE(mProduction->resultLabel()->text(), QStringLiteral("PASS"));
        QTRY_VERIFY_WITH_TIMEOUT(mSignals->value(Battery, EnergySignal).toUInt() < 10000, 2000);
    }

    void clockIndicatorShowsOk()
    {
        // Waits up to 3 s for the service to finish the clock sync of battery 2 before checking
        // the indicator.
        QTRY_VERIFY_WITH_TIMEOUT(!mService->isClockSyncPending(Battery), 3000);
        invoke(mProduction.get(), "OnCheckSyncResult");
        QCOMPARE(mProduction->timeField()->text(), QStringLiteral("OK"));
    }

    // After READ ALL on one battery and a switch to another, the fields show
    // the catalogue's values again, and WRITE ALL sends those, never the
    // first battery's values.
    void switchingBatteryNeverWritesTheOldValues()
    {
        // After the read, the first field holds battery 2's value, which differs from its default.
        const auto page = smallPage(4);
        page->OnClickReadAll();
        const QList<Cell> all = cells(*page);
        QCOMPARE(all.first().setting->style(0), 1);
        QVERIFY(all.first().setting->text(0) != QString::number(mItems.at(0).defaultValue));
        PeerBattery peer;
        QVERIFY(peer.join(mBus.interfaceName()));
        // Switching to another battery resets every field to its catalogue default with style 0.
        // The small catalogue's items are the first items of mItems, so the two can be compared by
        // position.
        page->Slot_ShowMonitorData(PeerBattery::Id);
        QStringList expected;
        for (int i = 0; i < all.size(); ++i) {
            const ThresholdSettingItem &item = mItems.at(i);
            QCOMPARE(all.at(i).setting->text(all.at(i).position), QString::number(item.defaultValue));
            QCOMPARE(all.at(i).setting->style(all.at(i).position), 0);
            expected
                << QStringLiteral("%1: %2").arg(item.parameterIndex).arg(item.defaultValue + item.offset);
        }
        // The peer must receive exactly the defaults plus offsets, in catalogue order: nothing
        // read from battery 2 may be sent.
        page->OnClickWriteAll();
        QCOMPARE(peer.writes, expected);
    }

    // A refused item is marked and WRITE ALL goes on: the battery answered.
    void refusedWriteGoesOnWithTheNext()
    {
        const auto page = smallPage(4);
        PeerBattery peer;
        QVERIFY(peer.join(mBus.interfaceName()));
        // The second item is refused by status 0 in the peer's reply, which is different from
        // getting no reply.
        peer.refused << quint8(mItems.at(1).parameterIndex);
        page->Slot_ShowMonitorData(PeerBattery::Id);
        const LogCapture log;
        page->OnClickWriteAll();
        // Four writes for four items: the refused item is sent once, and the items after it are
        // still sent.
        QCOMPARE(peer.writes.size(), 4); // the refused item once: no retry
        const QList<Cell> all = cells(*page);
        QList<int> styles;
        for (const Cell &cell : all)
            styles << cell.setting->style(cell.position);
        // A refused item is marked 3 while its neighbours are green. Because a refusal is an
        // answer, the "battery does not answer" warning is absent.
        QCOMPARE(styles, QList<int>({1, 3, 1, 1}));
        QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("ParameterWriteAll"))->styleSheet(),
                 UiParameter::writeAllStyleSheet(QStringLiteral("red")));
        QVERIFY(log.lines(WarnLevel).contains(
            QStringLiteral("UiParameter::OnClickWriteAll: value not taken, going on with the next.")));
        QVERIFY(!log.lines(WarnLevel).contains(
            QStringLiteral("UiParameter::OnClickWriteAll: battery does not answer, writing stopped.")));
    }

    // A value whose bus value (typed value plus offset) would be negative
    // is refused and never sent; the bus value 0 is fine.
    void negativeBusValuesAreRefused_data()
    {
        // Group 0 has offset 0 and group 6 has offset 40. For example, -40 + 40 = 0 is sent, while
        // -41 + 40 = -1 is refused. -2147483648 is the smallest 32-bit int.
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("-1, offset 0") << 0 << "-1"
                                      << "";
        QTest::newRow("-2147483648, offset 0") << 0 << "-2147483648"
                                               << "";
        QTest::newRow("-41, offset 40") << 6 << "-41"
                                        << "";
        QTest::newRow("-40, offset 40") << 6 << "-40"
                                        << "0";
    }
    void negativeBusValuesAreRefused()
    {
        QFETCH(int, group);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        PeerBattery peer;
        QVERIFY(peer.join(mBus.interfaceName()));
        // Writes go to the peer so that battery 2 keeps its values. The page returns to battery 2
        // afterwards because the later tests share it.
        mPage->Slot_ShowMonitorData(PeerBattery::Id);
        UiParamSetting *setting = mPage->settings().at(group);
        const ThresholdSettingItem item = setting->items().at(0);
        setting->valueChanged(0, typed);
        setting->findChildren<QPushButton *>(QStringLiteral("UiParamSettingWrite")).at(0)->click();
        // Read before switching back, because a switch resets every field's style to 0.
        const int style = setting->style(0);
        mPage->Slot_ShowMonitorData(Battery);
        if (sent.isEmpty()) {
            QCOMPARE(style, 3);
            QVERIFY(peer.writes.isEmpty());
        } else {
            QCOMPARE(style, 1);
            QCOMPARE(peer.writes, QStringList(QStringLiteral("%1: %2").arg(item.parameterIndex).arg(sent)));
        }
    }

    // A battery played by a plain CAN client sees exactly the request
    // frames: identifiers, lengths and bytes.
    void peerBatterySeesTheRequestBytes()
    {
        // A raw client at address 9 that records every frame whose identifier bits 8 to 15 equal
        // 9, as "x " for extended format, eight hex digits, then the payload bytes.
        const quint32 Peer = 9;
        QString error;
        std::unique_ptr<QCanBusDevice> peer(
            QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), mBus.interfaceName(), &error));
        QVERIFY2(peer, qPrintable(error));
        QVERIFY(peer->connectDevice());
        QTRY_COMPARE(peer->state(), QCanBusDevice::ConnectedState);
        QVERIFY(BusMembership::waitUntilForwarded(*peer, mBus.interfaceName()));
        QStringList seen;
        const auto reply = [&peer](quint32 function, const QByteArray &hex) {
            // For function 0xF1 this gives 0x18008000 | 0xF1 << 16 | 9 = 0x18F18009.
            QCanBusFrame answer(0x18008000u | function << 16 | Peer, QByteArray::fromHex(hex));
            answer.setExtendedFrameFormat(true);
            peer->writeFrame(answer);
        };
        connect(peer.get(), &QCanBusDevice::framesReceived, this, [&] {
            while (peer->framesAvailable()) {
                const QCanBusFrame frame = peer->readFrame();
                if ((frame.frameId() >> 8 & 0xFF) != Peer)
                    continue;
                seen << QStringLiteral("%1%2: %3")
                            .arg(frame.hasExtendedFrameFormat() ? "x " : "")
                            .arg(frame.frameId(), 8, 16, QLatin1Char('0'))
                            .arg(QString::fromLatin1(frame.payload().toHex(' ')));
                // The function is taken from identifier bits 16 to 23. Reads, writes and the model
                // read are answered, and the serial write only after part 6. The relay request
                // gets no reply.
                const quint8 function = quint8(frame.frameId() >> 16);
                const QByteArray data = frame.payload();
                if (function == 0xF1)
                    reply(0xF1, data.toHex() + "00000041000000");
                else if (function == 0xF0)
                    reply(0xF0, data.left(1).toHex() + "01000000000000");
                else if (function == 0xA0 && data.at(0) == 6)
                    reply(0xA0, "0100000000000000");
                else if (function == 0xE5)
                    for (int part = 1; part <= 6; ++part)
                        reply(0xE5, (part == 1 ? QByteArray("014c4650") : "0" + QByteArray::number(part)) +
                                        QByteArray(part == 1 ? 8 : 12, '0'));
            }
        });

        mPage->Slot_ShowMonitorData(Peer);
        mProduction->Slot_ShowMonitorData(Peer);
        UiParamSetting *setting = mPage->settings().at(6);
        setting->findChildren<QPushButton *>(QStringLiteral("UiParamSettingRead")).at(0)->click();
        QCOMPARE(setting->text(0), QStringLiteral("25"));
        setting->valueChanged(0, QStringLiteral("-5"));
        // -5 + 40 = 35 = 0x23, the last byte of the write frame checked below.
        setting->findChildren<QPushButton *>(QStringLiteral("UiParamSettingWrite")).at(0)->click();
        QCOMPARE(setting->style(0), 1);
        mPage->relayControls()->relay(2)->button()->click();
        mProduction->serialField()->setText(QStringLiteral("AB"));
        // "AB" is sent as six parts: part 1 carries the two characters, parts 2 to 6 only zeros.
        invoke(mProduction.get(), "OnClickWriteSerial");
        invoke(mProduction.get(), "OnClickReadModel");
        QCOMPARE(mProduction->modelField()->text(), QStringLiteral("LFP"));
        // The clear goes out as a 0xF0 write, so the F0 branch answers it with status 1. The
        // failed count stays 0.
        invoke(mProduction.get(), "OnClickClearHistoryEnergy");
        QCOMPARE(mProduction->failedCount(), 0u);
        // Both shared pages go back to battery 2 for the remaining test.
        mPage->Slot_ShowMonitorData(Battery);
        mProduction->Slot_ShowMonitorData(Battery);

        // The order matters: read, write, relay, six serial parts, the empty model request, then
        // the clear.
        QCOMPARE(seen, QStringList({"x 18f10980: 25", "x 18f00980: 25 00 00 00 23",
                                    "x 18100980: 02 01 00 00 00 00 00 00", "x 18a00980: 01 41 42 00 00 00 00",
                                    "x 18a00980: 02 00 00 00 00 00 00", "x 18a00980: 03 00 00 00 00 00 00",
                                    "x 18a00980: 04 00 00 00 00 00 00", "x 18a00980: 05 00 00 00 00 00 00",
                                    "x 18a00980: 06 00 00 00 00 00 00",
                                    "x 18e50980: ", "x 18f00980: d2 00 00 00 00"}));
    }

    // The battery answers from its new address and broadcasts from there.
    void deviceIdMovesTheBattery()
    {
        // The pack's first battery, monitored by the shared page at address 2.
        SimulatedBattery *first = mPack->battery(0);
        mProduction->deviceIdField()->setText(QStringLiteral("05"));
        invoke(mProduction.get(), "OnClickWriteDeviceId");
        QCOMPARE(mProduction->resultLabel()->text(), QStringLiteral("PASS"));
        // The battery has moved to 5, while the page still monitors address 2. Broadcasts from the
        // new address add 5 to the known ids within 2 s.
        QCOMPARE(first->address(), quint8(5));
        QCOMPARE(mProduction->deviceId(), uint(Battery));
        QTRY_VERIFY_WITH_TIMEOUT(mSignals->knownDeviceIds().contains(5), 2000);
        // Address 3 is taken by the other battery: no answer, NG.
        mProduction->deviceIdField()->setText(QStringLiteral("03"));
        // Address 3 belongs to the other battery, so no confirmation comes back. The result is NG
        // and the first battery stays at 5.
        invoke(mProduction.get(), "OnClickWriteDeviceId");
        QCOMPARE(mProduction->resultLabel()->text(), QStringLiteral("NG"));
        QCOMPARE(first->address(), quint8(5));
    }
};

QTEST_MAIN(TestParameterBus)
#include "tst_parameterbus.moc"
