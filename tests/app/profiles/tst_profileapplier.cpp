/*
 * Applies and reads parameter profiles on simulated batteries through ProfileApplier and checks
 * them against the raw requests seen on the bus. initTestCase skips everything unless
 * ORVALIX_BIN_DIR is set. Otherwise it opens the private bus, the two battery packs, a monitor
 * device and a ProfileHost. It waits until every battery's status signal no longer reads 3, and
 * only then creates the applier on the host's CanService. Each test first builds a profile from
 * battery 0's present values with profileFromBatteryZero. It then applies that profile and
 * compares the applier's reports, the monitor's recorded requests and the simulated parameters.
 * Battery values changed by one test stay in place for the next.
 */
#include "BatteryPack.h"
#include "BusMembership.h"
#include "PrivateBus.h"
#include "ProfileHost.h"
#include "SimulatorProcess.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/ThresholdSetting.h"
#include "can/VciLibrary.h"
#include "profiles/ProfileApplier.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QProcess>
#include <QtTest>

#include <memory>

// Applying profiles to simulated batteries on a private virtual bus,
// through the busbridge adapter library. Batteries 0 to 3 share a pack;
// battery 5 has a pack of its own, to fall silent alone. A plain bus
// client records every request the host sends.
namespace {
// The status signal number polled in SignalValues. Tests wait until its value differs from 3
// before talking to a battery.
const int StatusSignal = 5;
const quint8 ReadFunction = 0xF1;
const quint8 WriteFunction = 0xF0;

// The destination sits in bits 8 to 15 of the frame id and the function in bits 16 to 23. For
// example, id 0x00F10380 is a read (0xF1) sent to battery 3.
quint8 destination(quint32 id)
{
    return quint8(id >> 8);
}
quint8 function(quint32 id)
{
    return quint8(id >> 16);
}
} // namespace

class TestProfileApplier : public QObject
{
    Q_OBJECT

    PrivateBus mBus;
    QList<ThresholdSettingItem> mItems;
    std::unique_ptr<BatteryPack> mPack;
    std::unique_ptr<BatteryPack> mLonePack;
    std::unique_ptr<QCanBusDevice> mMonitor;
    QList<QCanBusFrame> mRequests;
    std::unique_ptr<ProfileHost::Host> mHost;
    SignalValues *mSignals = nullptr;
    CanService *mService = nullptr;
    std::unique_ptr<ProfileApplier> mApplier;

    // The parameter requests to that battery seen so far, as text.
    QStringList requestsTo(quint8 battery) const
    {
        // Each request becomes text such as "read 25" or "write 01 00 00 01 2c": the function
        // name, then the payload bytes in hex separated by spaces.
        QStringList seen;
        for (const QCanBusFrame &frame : mRequests) {
            const quint8 f = function(frame.frameId());
            if (destination(frame.frameId()) == battery && (f == ReadFunction || f == WriteFunction))
                seen << QStringLiteral("%1 %2").arg(f == ReadFunction ? "read" : "write",
                                                    QString::fromLatin1(frame.payload().toHex(' ')));
        }
        return seen;
    }

    // Looks in the shared pack first, then in the lone pack; an address in neither returns null.
    SimulatedBattery *battery(quint8 address) const
    {
        SimulatedBattery *found = mPack->batteryAt(address);
        return found ? found : mLonePack->batteryAt(address);
    }

    // The profile of battery 0's present values, every step-th item raised.
    ParameterProfile profileFromBatteryZero(int step, qint32 raise)
    {
        mRequests.clear();
        const QList<ProfileApplier::BatteryReading> readings = mApplier->read(mItems, {0});
        // The monitor has seen them all before the caller counts its own.
        [&] { QTRY_COMPARE(requestsTo(0).size(), mItems.size()); }();
        mRequests.clear();
        ParameterProfile::Source source;
        source.deviceId = 0;
        QList<qint32> values;
        for (int i = 0; i < mItems.size(); ++i)
            values << readings.value(0).values.value(mItems.at(i).parameterIndex) +
                          (i % step == 0 ? raise : 0);
        return ParameterProfile::fromValues(mItems, values, source);
    }

    void verifyHolds(quint8 address, const ParameterProfile &profile)
    {
        for (int i = 0; i < mItems.size(); ++i) {
            const ThresholdSettingItem &item = mItems.at(i);
            // The battery holds the bus form, which is the profile value plus the item's offset.
            // Both sides are unsigned, so negative values compare by their wrapped bits.
            QCOMPARE(battery(address)->parameter(quint8(item.parameterIndex)),
                     quint32(profile.items().at(i).value) + item.offset);
        }
    }

private slots:
    void initTestCase()
    {
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        QVERIFY(mBus.isValid());
        mBus.selectForBusbridge();
        ThresholdSetting catalogue;
        QCOMPARE(catalogue.loadSetting(QStringLiteral(THRESHOLD_CFG)), 0);
        mItems = catalogue.items();
        const QHash<quint8, quint32> parameters = ProfileHost::startValues(mItems);

        QString error;
        mPack = std::make_unique<BatteryPack>(4, 0, 1, parameters);
        mPack->setPeriod(100);
        QVERIFY2(mPack->open(QStringLiteral("virtualcan"), mBus.interfaceName(), &error), qPrintable(error));
        mLonePack = std::make_unique<BatteryPack>(1, 5, 2, parameters);
        mLonePack->setPeriod(100);
        QVERIFY2(mLonePack->open(QStringLiteral("virtualcan"), mBus.interfaceName(), &error),
                 qPrintable(error));

        mMonitor.reset(
            QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), mBus.interfaceName(), &error));
        // createDevice returns null on failure and fills error, which the message then shows.
        QVERIFY2(mMonitor, qPrintable(error));
        QVERIFY(mMonitor->connectDevice());
        QTRY_COMPARE(mMonitor->state(), QCanBusDevice::ConnectedState);
        QVERIFY(BusMembership::waitUntilForwarded(*mMonitor, mBus.interfaceName()));
        connect(mMonitor.get(), &QCanBusDevice::framesReceived, this, [this] {
            while (mMonitor->framesAvailable()) {
                const QCanBusFrame frame = mMonitor->readFrame();
                // Only frames whose id ends in byte 0x80 are kept; requestsTo then narrows them by
                // destination and function.
                if ((frame.frameId() & 0xFF) == 0x80)
                    mRequests << frame;
            }
        });

        mHost = std::make_unique<ProfileHost::Host>();
        QVERIFY(mHost->open(binDir, QStringLiteral(THRESHOLD_CFG)));
        mSignals = mHost->values.get();
        mService = mHost->service.get();
        // Each battery gets up to ten seconds to leave status 3 before any test runs.
        for (int id : {0, 1, 2, 3, 5})
            QTRY_VERIFY_WITH_TIMEOUT(mSignals->value(quint32(id), StatusSignal).toInt() != 3, 10000);
        // The applier holds the service pointer owned by the host, not a copy of it.
        mApplier = std::make_unique<ProfileApplier>(mService);
    }

    void cleanupTestCase()
    {
        // The applier must go before the host, because it uses the service the host owns. The
        // packs go last, after nothing sends to them any more.
        mApplier.reset();
        mHost.reset();
        mPack.reset();
        mLonePack.reset();
    }

    void init() { mRequests.clear(); }

    // Battery 3 is not chosen: it sees no parameter request at all. Battery
    // 1 sees exactly a read of every item, and for each of the ten that
    // differ a write and a read back right after it.
    void appliesToChosenBatteriesOnly()
    {
        // Step 8 raises 11 items by 5, which gives the 11 differing and written items checked
        // below.
        const ParameterProfile profile = profileFromBatteryZero(8, 5);
        QSignalSpy finished(mApplier.get(), &ProfileApplier::batteryFinished);
        const QList<ProfileApplier::BatteryReport> reports = mApplier->apply(profile, {0, 1, 2});
        QCOMPARE(reports.size(), 3);
        QCOMPARE(finished.size(), 3);
        QStringList expected;
        for (int i = 0; i < mItems.size(); ++i) {
            const ParameterProfile::Item &item = profile.items().at(i);
            // Two lowercase hex digits, as requestsTo prints the payload.
            const QString index = QStringLiteral("%1").arg(item.index, 2, 16, QLatin1Char('0'));
            expected << "read " + index;
            // Assumes battery 1 still holds the catalogue defaults, so an item is written exactly
            // when its profile value differs from the default.
            if (item.value != mItems.at(i).defaultValue) {
                // The bus value is written as four big-endian bytes. For example, 300 becomes "00
                // 00 01 2c".
                const quint32 bus = quint32(item.value) + mItems.at(i).offset;
                const QByteArray bytes =
                    QByteArray::fromHex(QByteArray::number(bus, 16).rightJustified(8, '0'));
                expected << QStringLiteral("write %1 %2").arg(index, QString::fromLatin1(bytes.toHex(' ')))
                         << "read " + index;
            }
        }
        for (const ProfileApplier::BatteryReport &report : reports) {
            QCOMPARE(report.outcome, ProfileApplier::Verified);
            QCOMPARE(report.differing, 11);
            QCOMPARE(report.written, 11);
            verifyHolds(report.battery, profile);
        }
        QCOMPARE(requestsTo(1), expected);
        QVERIFY(requestsTo(3).isEmpty());
        QCOMPARE(ProfileApplier::reportLine(reports.at(1)),
                 QStringLiteral("Battery 01: verified, 11 of 11 items differed, written and read back."));

        // Applied again, nothing differs and nothing is written.
        mRequests.clear();
        // The batteries now hold the profile, so this pass only reads each item once.
        const QList<ProfileApplier::BatteryReport> again = mApplier->apply(profile, {1});
        QCOMPARE(again.value(0).outcome, ProfileApplier::Verified);
        QCOMPARE(again.value(0).written, 0);
        QCOMPARE(requestsTo(1).size(), mItems.size());
        QVERIFY(requestsTo(1).filter("write").isEmpty());
    }

    // Battery 5 falls silent after its first write: it stops there with the
    // item named; battery 2 after it is still done.
    void silentBatteryStopsAloneMidApply()
    {
        // Step 20 lowers 5 items by one: positions 0, 20, 40, 60 and 80.
        const ParameterProfile profile = profileFromBatteryZero(20, -1);
        // Silencing happens from the progress signal, so the lone battery stops answering partway
        // through its own items. The handler is disconnected and silence lifted afterwards, so
        // later tests are unaffected.
        connect(mApplier.get(), &ProfileApplier::progress, this, [this](int done) {
            if (done == 1)
                mLonePack->setSilent(true);
        });
        const QList<ProfileApplier::BatteryReport> reports = mApplier->apply(profile, {5, 2});
        disconnect(mApplier.get(), &ProfileApplier::progress, this, nullptr);
        mLonePack->setSilent(false);
        QCOMPARE(reports.size(), 2);
        const ProfileApplier::BatteryReport &silent = reports.at(0);
        QCOMPARE(silent.outcome, ProfileApplier::Failed);
        // failedItem begins with the item's index followed by " (".
        QVERIFY2(silent.failedItem.startsWith("2 ("), qPrintable(silent.failedItem));
        QVERIFY2(silent.reason.contains("no answer"), qPrintable(silent.reason));
        QCOMPARE(silent.written, 1);
        // Item 1 written and read back, then three reads of item 2 and no more.
        QTRY_COMPARE(requestsTo(5).size(), 6);
        QCOMPARE(requestsTo(5).mid(3), QStringList({"read 02", "read 02", "read 02"}));
        // The listed order puts battery 2 after 5, so it is still fully applied after the other
        // one failed.
        QCOMPARE(reports.at(1).outcome, ProfileApplier::Verified);
        verifyHolds(2, profile);
        // Later tests need the lone battery answering again, so this waits for its status to
        // recover.
        QTRY_VERIFY_WITH_TIMEOUT(mSignals->value(5, StatusSignal).toInt() != 3, 5000);
    }

    // STOP between two requests: both batteries stop where they are, and
    // the request after it is never sent.
    void stopEndsBetweenRequests()
    {
        // With step 4 and raise 3, position 0 (item 1) differs and item 2 does not, which gives
        // the request list checked below.
        const ParameterProfile profile = profileFromBatteryZero(4, 3);
        connect(mApplier.get(), &ProfileApplier::progress, this, [this](int done) {
            if (done == 3)
                mApplier->stop();
        });
        const QList<ProfileApplier::BatteryReport> reports = mApplier->apply(profile, {0, 2});
        disconnect(mApplier.get(), &ProfileApplier::progress, this, nullptr);
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports.at(0).outcome, ProfileApplier::Stopped);
        QCOMPARE(reports.at(1).outcome, ProfileApplier::Stopped);
        // Item 1 differs (read, write, read back), item 2 does not; STOP
        // came while item 2 was counted.
        QTRY_COMPARE(requestsTo(0).size(), 4);
        QCOMPARE(requestsTo(0), (QStringList{"read 01", "write 01 00 00 0d e6", "read 01", "read 02"}));
        // Battery 2 stops at the same point, so it sees the same four requests.
        QCOMPARE(requestsTo(2).size(), 4);
        QVERIFY(ProfileApplier::reportLine(reports.at(1)).startsWith("Battery 02: stopped by the user"));
        // After apply returns, the applier is no longer running.
        QVERIFY(!mApplier->isRunning());
    }

    // A battery that drops a fifth of its answers: what is reported verified
    // holds the profile; a failure names its item and "no answer".
    void droppedAnswersAreRetriedOrReported()
    {
        // Address 7 is in neither pack. An external simulator serves it and drops 20 percent of
        // its answers.
        const quint8 Lossy = 7;
        QProcess simulator;
        QVERIFY(SimulatorProcess::start(simulator, {"--batteries", "1", "--first-id", QString::number(Lossy),
                                                    "--period", "100", "--drop-answers", "20", "--threshold",
                                                    QStringLiteral(THRESHOLD_CFG), "--interface",
                                                    mBus.interfaceName()}));
        QTRY_VERIFY_WITH_TIMEOUT(mSignals->value(Lossy, StatusSignal).toInt() != 3, 10000);

        const ParameterProfile profile = profileFromBatteryZero(9, 2);
        const ProfileApplier::BatteryReport report = mApplier->apply(profile, {Lossy}).value(0);
        // Read back before the simulator is terminated, while the battery still answers.
        const ProfileApplier::BatteryReading after = mApplier->read(mItems, {Lossy}).value(0);
        simulator.terminate();
        QVERIFY(simulator.waitForFinished(5000));
        // Nothing calls stop here, so the outcome is either verified or failed.
        QVERIFY(report.outcome != ProfileApplier::Stopped);
        int failedAt = mItems.size();
        if (report.outcome == ProfileApplier::Failed) {
            QVERIFY2(report.reason.contains("no answer"), qPrintable(report.reason));
            // The first word of failedItem is the item's index. One less is used as the count of
            // catalogue positions that must already hold the profile.
            failedAt = int(report.failedItem.section(' ', 0, 0).toUInt()) - 1;
        }
        // Every item before the failure holds the profile's value.
        for (int i = 0; i < failedAt; ++i) {
            const quint32 index = mItems.at(i).parameterIndex;
            // A value whose reading was lost to a dropped answer is absent from the reading and is
            // skipped.
            if (after.values.contains(index))
                QCOMPARE(after.values.value(index), profile.items().at(i).value);
        }
    }

private:
    ParameterProfile profileFromDefaults() const
    {
        QList<qint32> values;
        for (const ThresholdSettingItem &item : mItems)
            values << item.defaultValue;
        return ParameterProfile::fromValues(mItems, values, {});
    }
};

QTEST_MAIN(TestProfileApplier)
#include "tst_profileapplier.moc"
