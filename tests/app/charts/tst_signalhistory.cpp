#include "BatteryPack.h"
#include "FrameBatches.h"
#include "PrivateBus.h"
#include "SimulatedBattery.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciLibrary.h"
#include "charts/SignalHistory.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QtTest>

#include <cmath>
#include <memory>

// The chart history against simulated batteries on a private virtual bus,
// reached through the busbridge adapter library like the program reaches a
// real adapter, and a battery played frame by frame by a plain Qt CAN peer.
namespace {
const quint8 SimulatedId = 2;
const quint8 PeerId = 9;
const int VoltageSignal = 0;
const int CurrentSignal = 1;
const quint32 PackFrameKey = 0x20080;
const quint32 LifeFrameKey = 0x20A80;

QCanBusFrame frame(quint32 key, quint8 devId, const QByteArray &data)
{
    QCanBusFrame canFrame(key << 8 | devId, data);
    canFrame.setExtendedFrameFormat(true);
    return canFrame;
}

// Pack frame with the voltage in bytes 0-1 (0.1 V), -20.0 A, discharging.
QByteArray packData(double volts)
{
    const int raw = int(std::lround(volts * 10));
    QByteArray data = QByteArray::fromHex("00000af0c97de002");
    data[0] = char(raw >> 8);
    data[1] = char(raw & 0xFF);
    return data;
}

QVector<double> valuesOf(const SampleRing &ring)
{
    QVector<double> values;
    for (int i = 0; i < ring.size(); ++i)
        values << ring.at(i).value;
    return values;
}

} // namespace

class TestSignalHistory : public QObject
{
    Q_OBJECT

    PrivateBus mBus;
    std::unique_ptr<BatteryPack> mPack;
    std::unique_ptr<VciLibrary> mLibrary;
    std::unique_ptr<SignalValues> mSignals;
    std::unique_ptr<CanService> mService;
    std::unique_ptr<SignalHistory> mHistory;
    std::unique_ptr<QCanBusDevice> mPeer;
    quint8 mPeerLife = 0;

    // One broadcast period of the peer: life counter first, so that the
    // status in the pack frame is taken.
    void sendPeerVoltage(double volts)
    {
        QByteArray life(8, 0);
        life[7] = char(++mPeerLife);
        mPeer->writeFrame(frame(LifeFrameKey, PeerId, life));
        mPeer->writeFrame(frame(PackFrameKey, PeerId, packData(volts)));
    }

private slots:
    void initTestCase()
    {
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        QVERIFY(mBus.isValid());
        mBus.selectForBusbridge();
        mPack = std::make_unique<BatteryPack>(4, 0, 7);
        mPack->setPeriod(100);
        QString error;
        QVERIFY2(mPack->open(QStringLiteral("virtualcan"), mBus.interfaceName(), &error), qPrintable(error));
        mLibrary = std::make_unique<VciLibrary>(QDir(binDir).filePath(QStringLiteral("busbridge")));
        QVERIFY(mLibrary->load());
        mSignals = std::make_unique<SignalValues>();
        mService = std::make_unique<CanService>(mLibrary->functions(), mSignals.get());
        QCOMPARE(mService->initService(4, 0, true, 0, 250), 0);
        QTRY_VERIFY_WITH_TIMEOUT(mSignals->value(SimulatedId, SignalValues::StatusSignal).toInt() != 3,
                                 10000);
        mHistory = std::make_unique<SignalHistory>(mSignals.get());

        mPeer.reset(
            QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), mBus.interfaceName(), &error));
        QVERIFY2(mPeer, qPrintable(error));
        QVERIFY(mPeer->connectDevice());
        QTRY_COMPARE(mPeer->state(), QCanBusDevice::ConnectedState);
    }

    void cleanupTestCase()
    {
        mHistory.reset();
        if (mService)
            mService->closeService();
        mService.reset();
        mSignals.reset();
        mPack.reset();
    }

    // Every point is the value the catalogue held for that battery right
    // after the frame carrying the signal was decoded, and no other.
    void curveHoldsWhatTheCatalogueDelivered()
    {
        QVector<double> delivered;
        const quint32 packId = PackFrameKey << 8 | SimulatedId;
        mHistory->track(SimulatedId, CurrentSignal);
        const auto spy =
            connect(mSignals.get(), &SignalValues::framesDecoded, [&](const QVector<quint32> &ids) {
                if (ids.contains(packId))
                    delivered << double(mSignals->value(SimulatedId, CurrentSignal).toFloat());
            });
        const SampleRing *ring = mHistory->ring(SimulatedId, CurrentSignal);
        QVERIFY(ring);
        QTRY_VERIFY_WITH_TIMEOUT(ring->size() >= 30, 20000);
        disconnect(spy);
        QCOMPARE(valuesOf(*ring), delivered);
        // The simulated pack's current moves; a curve that repeats one value
        // would pass the comparison above.
        QVERIFY(std::adjacent_find(delivered.begin(), delivered.end(), std::not_equal_to<double>()) !=
                delivered.end());
        for (int i = 1; i < ring->size(); ++i)
            QVERIFY(ring->at(i - 1).timeMs <= ring->at(i).timeMs);
        // Another battery's pack frames do not reach this curve.
        QVERIFY(!mHistory->ring(1, CurrentSignal));
    }

    void stepAndSpikeThenGapWhileOffline()
    {
        mHistory->track(PeerId, VoltageSignal);
        const SampleRing *ring = mHistory->ring(PeerId, VoltageSignal);
        const QVector<double> script = {50.0, 50.0, 50.0, 52.0, 52.0, 52.0, 60.0, 52.0, 52.0, 52.0};
        for (int i = 0; i < script.size(); ++i) {
            sendPeerVoltage(script[i]);
            QTRY_COMPARE_WITH_TIMEOUT(ring->size(), i + 1, 5000);
        }
        QCOMPARE(valuesOf(*ring), script);

        // The peer falls silent; the catalogue's supervision, ticked here
        // without waiting, turns it Offline (and the simulated batteries,
        // whose broadcasts cannot come in between, with it).
        const SampleRing *simulated = mHistory->ring(SimulatedId, CurrentSignal);
        const int simulatedBefore = simulated->size();
        QSignalSpy offline(mSignals.get(), &SignalValues::deviceOffline);
        for (quint32 tick = 0; tick <= SignalValues::OfflineTicks; ++tick)
            mSignals->OnTimerTimeout();
        QList<uchar> wentOffline;
        for (const QList<QVariant> &arguments : offline)
            wentOffline << arguments.at(0).value<uchar>();
        QCOMPARE(wentOffline.count(PeerId), 1);
        QCOMPARE(wentOffline.count(SimulatedId), 1);
        QCOMPARE(ring->size(), script.size() + 1);
        QVERIFY(ring->at(script.size()).isGap());
        QCOMPARE(simulated->size(), simulatedBefore + 1);
        QVERIFY(simulated->at(simulatedBefore).isGap());

        // Back on the bus: values follow the gap, none joins across it. The
        // return makes the program set the batteries' clocks, and the peer
        // does not answer: its requests wait out their second each.
        sendPeerVoltage(51.0);
        QTRY_COMPARE_WITH_TIMEOUT(ring->size(), script.size() + 2, 30000);
        sendPeerVoltage(51.5);
        QTRY_COMPARE_WITH_TIMEOUT(ring->size(), script.size() + 3, 30000);
        QCOMPARE(ring->at(script.size() + 1).value, 51.0);
        QCOMPARE(ring->at(script.size() + 2).value, 51.5);
        QTRY_VERIFY_WITH_TIMEOUT(simulated->size() > simulatedBefore + 3, 30000);
        QVERIFY(!simulated->at(simulated->size() - 1).isGap());
    }

    // More than a day of one-second broadcasts from a simulated battery,
    // straight into a catalogue of its own with a clock that the test moves.
    void ringBoundHoldsPastADay()
    {
        SignalValues values;
        qint64 clock = 1'700'000'000'000;
        SignalHistory history(&values, nullptr, [&clock] { return clock; });
        for (int signal : {0, 1, 2, 63, 69, 106, 114, 129})
            history.track(0, signal);
        SimulatedBattery battery(0, 3, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        const int seconds = SignalHistory::DefaultCapacity + 3600;
        for (int second = 0; second < seconds; ++second) {
            battery.advance(1000);
            clock += 1000;
            values.OnNewCanFrames(FrameBatches::batchOf(battery.broadcast()));
        }
        const qint64 capacity = SignalHistory::DefaultCapacity;
        for (int signal : {0, 1, 2, 63, 69, 106, 114, 129}) {
            const SampleRing *ring = history.ring(0, signal);
            QCOMPARE(ring->size(), int(capacity));
            QCOMPARE(ring->at(ring->size() - 1).timeMs, clock);
            QCOMPARE(ring->at(0).timeMs, clock - (capacity - 1) * 1000);
        }
        QCOMPARE(history.ring(0, 1)->at(int(capacity) - 1).value, double(values.value(0, 1).toFloat()));
        QCOMPARE(history.ring(0, 106)->at(int(capacity) - 1).value, double(values.value(0, 106).toInt()));
        // Eight curves of a day in about 11 MB.
        QCOMPARE(history.memoryBytes(), size_t(8 * capacity * sizeof(ChartSample)));
        QVERIFY(history.memoryBytes() <= 20u * 1000 * 1000);
    }
};

QTEST_GUILESS_MAIN(TestSignalHistory)
#include "tst_signalhistory.moc"
