/*
 * Tests SignalValues, which decodes broadcast CAN frames into a per-battery store of 210 signals
 * for device ids 0 to 27 and tracks whether each battery is alive. Frames arrive one by one
 * through OnNewCanFrame, in batches through OnNewCanFrames, or through a CanDevice fed by FakeVci.
 * An identifier's low byte is the device id and the bits above it are the key looked up in
 * frameLayouts. makeValues stops the supervision timer so that ticks drives OnTimerTimeout by
 * hand, and OnCanDeviceClose is tested beside it. newDeviceId, deviceReconnect, framesDecoded and
 * deviceOffline are checked with spies on a fresh store built by init for each test.
 */
#include "FakeVci.h"
#include "LogCapture.h"
#include "can/CanDevice.h"
#include "can/SignalValues.h"
#include "logging/Log.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Key 0x20080 shifted left by 8 bits, with device id 3 in the low byte.
const ulong WorkedExampleId = 0x02008003;
// 0x01f4 = 500 × 0.1 gives 50.0 and 0x0bb8 = 3000 × 0.1 − 300 gives 0.0; byte 7 = 0x01 gives
// status 1, as the worked example row of decode expects.
const char *const WorkedExampleData = "01f40bb8c83e8001";

// Raw frame bytes from a hex string.
QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Status frame of battery devId (key 0x20080) with the given status.
QByteArray statusFrame(quint8 status)
{
    // 0x0200 = 512 gives a pack voltage of 51.2 and 0x0bb8 a current of 0.0; later tests check the
    // 51.2f.
    QByteArray data = bytes("0200"
                            "0bb8"
                            "00000000");
    // Only statuses 0 to 3 are passed, so the upper bits of byte 7 stay zero.
    data[7] = char(status);
    return data;
}

ulong identifier(quint32 key, quint8 devId)
{
    // For example, identifier(0x20A80, 2) = 0x020A8002.
    return ulong(key) << 8 | devId;
}

// Key 0x20A80 with the life counter in byte 7.
QByteArray lifeCounterFrame(quint8 counter)
{
    // Every other byte is zero, so these frames differ only in the counter.
    QByteArray data(8, '\0');
    data[7] = char(counter);
    return data;
}

// A catalogue whose first descriptor has a kind that decoding must reject.
class BrokenKindSignalValues : public SignalValues
{
public:
    // Descriptor 0 of key 0x20080 is signal 0; kind 7 is neither RealKind nor IntegerKind.
    BrokenKindSignalValues() { mFrameLayouts[0x20080][0].kind = 7; }
};

} // namespace

// Moved to another thread so that its frames reach the store through a queued connection.
class FrameSource : public QObject
{
    Q_OBJECT
signals:
    void newData(ulong id, QByteArray data, ulong timeStamp);
};

class TestSignalValues : public QObject
{
    Q_OBJECT

private:
    // Rebuilt by init before every test.
    QScopedPointer<SignalValues> mValues;
    // Cleared in init so that each test sees only its own log lines.
    LogCapture mLog;

    // The supervision is driven by hand: the real timer stays out of it.
    SignalValues *makeValues()
    {
        mValues.reset(new SignalValues);
        // Stopping the store's QTimer child means that only ticks advance the supervision.
        mValues->findChild<QTimer *>()->stop();
        return mValues.data();
    }

    void ticks(int count)
    {
        // Each call stands for one tick of the supervision timer, which runs every 1000 ms.
        for (int i = 0; i < count; ++i)
            mValues->OnTimerTimeout();
    }

    // Status is 3 for Offline, the value every battery starts with.
    uint status(quint8 devId) const { return mValues->value(devId, SignalValues::StatusSignal).toUInt(); }

private slots:
    void initTestCase() { Logging::Logger::instance().setLevel(Logging::TraceLevel); }
    void init()
    {
        mLog.clear();
        makeValues();
    }

    void timerRunsEverySecond()
    {
        // A fresh object, because makeValues has stopped the timer of mValues.
        SignalValues values;
        const QTimer *timer = values.findChild<QTimer *>();
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(!timer->isSingleShot());
    }

    void initialStore()
    {
        // Device ids 0 to 27 each start Offline with status 3, and every other signal holds int 0.
        for (quint32 devId = 0; devId < 28; ++devId) {
            QCOMPARE(status(devId), 3u);
            QCOMPARE(mValues->value(devId, 0), QVariant(0));
            QCOMPARE(mValues->value(devId, 209), QVariant(0));
        }
        // Device id 28 and signal indexes 210 and −1 are out of range and give an invalid
        // QVariant, not 0.
        QVERIFY(!mValues->value(28, 0).isValid());
        QVERIFY(!mValues->value(0, 210).isValid());
        QVERIFY(!mValues->value(0, -1).isValid());
        QVERIFY(mValues->knownDeviceIds().isEmpty());
    }

    void catalogueIsComplete()
    {
        const auto &layouts = mValues->frameLayouts();
        // 26 keys, with no entry for 0x20380 or 0x20680.
        QCOMPARE(layouts.size(), 26);
        QVERIFY(!layouts.contains(0x20380));
        QVERIFY(!layouts.contains(0x20680));
        // Where each signal sits is checked value by value in tst_signalcatalogue.
        QSet<int> indexes;
        for (auto it = layouts.cbegin(); it != layouts.cend(); ++it) {
            int previous = -1;
            for (const SignalDescriptor &d : it.value()) {
                const QByteArray where =
                    QByteArray::number(it.key(), 16) + " signal " + QByteArray::number(d.index);
                // Within a key, descriptors are sorted by strictly increasing index, so no index
                // repeats inside one key.
                QVERIFY2(d.index > previous, where);
                QVERIFY2(d.kind == SignalDescriptor::RealKind || d.kind == SignalDescriptor::IntegerKind,
                         where);
                previous = d.index;
                indexes.insert(d.index);
            }
        }
        // 210 distinct indexes with a minimum of 0 and a maximum of 209 means every index from 0
        // to 209 appears.
        QCOMPARE(indexes.size(), 210);
        QCOMPARE(*std::min_element(indexes.cbegin(), indexes.cend()), 0);
        QCOMPARE(*std::max_element(indexes.cbegin(), indexes.cend()), 209);
        // decimals and units hold one entry per signal index.
        QCOMPARE(mValues->decimals().size(), 210);
        QCOMPARE(mValues->units().size(), 210);
    }

    void decimalsAndUnits_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("unit");
        QTest::newRow("pack voltage") << 0 << 1 << "V";
        QTest::newRow("pack current") << 1 << 1 << "A";
        QTest::newRow("soc") << 2 << 1 << "%";
        QTest::newRow("soh") << 3 << 1 << "";
        QTest::newRow("status") << 5 << 0 << "";
        QTest::newRow("capacity") << 63 << 2 << "Ah";
        QTest::newRow("highest temperature") << 64 << 0 << QString::fromUtf8("℃");
        QTest::newRow("highest cell") << 69 << 3 << "V";
        QTest::newRow("32-bit real") << 87 << 3 << "";
        QTest::newRow("hours") << 98 << 2 << "hours";
        QTest::newRow("sensor 8") << 113 << 0 << QString::fromUtf8("℃");
        QTest::newRow("cell 32") << 145 << 3 << "V";
        QTest::newRow("last flag") << 209 << 0 << "";
    }
    void decimalsAndUnits()
    {
        QFETCH(int, index);
        QFETCH(int, decimals);
        QFETCH(QString, unit);
        QCOMPARE(mValues->decimals().at(index), decimals);
        QCOMPARE(mValues->units().at(index), unit);
    }

    void decode_data()
    {
        // Each row gives the full identifier, the payload, the signal indexes to read and the
        // expected values; the QVariant types must match as well.
        QTest::addColumn<ulong>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QVector<int>>("indexes");
        QTest::addColumn<QVariantList>("expected");

        QTest::newRow("worked example")
            << WorkedExampleId << bytes(WorkedExampleData) << QVector<int>{0, 1, 2, 3, 4, 5}
            << QVariantList{50.0f, 0.0f, 80.0f, 100.0f, 0.0f, 1u};
        // 10-bit fields across bytes 4 to 7: 123, 987, 555 and status 2
        QTest::newRow("cross-byte 0x20080")
            << ulong(0x02008000)
            << bytes("0200"
                     "0af0"
                     "1efdb8ae")
            << QVector<int>{0, 1, 2, 3, 4, 5} << QVariantList{51.2f, -20.0f, 12.3f, 98.7f, 55.5f, 2u};
        // Raw 0 with an offset of −40 gives −40, stored unsigned as two's complement, for signals
        // 64 and 66; signal 68 has no offset and reads 0.
        QTest::newRow("-40 as signal 64")
            << ulong(0x02078005) << bytes("0000000000000000") << QVector<int>{64, 66, 68}
            << QVariantList{quint32(-40), quint32(-40), 0u};
        // 0x41 = 65 − 40 = 25 and 0xfe = 254 − 40 = 214; byte 4, 0xff, stays 255.
        QTest::newRow("temperature extremes")
            << ulong(0x02078005) << bytes("4103fe07ff000000") << QVector<int>{64, 65, 66, 67, 68}
            << QVariantList{25u, 3u, 214u, 7u, 255u};
        // 0x0d80 = 3456 mV and 0x0d05 = 3333 mV; bytes 2 and 5 carry the integers 12 and 16, and
        // 0x0064 = 100 mV reads 0.1.
        QTest::newRow("cell extremes")
            << ulong(0x0209801b) << bytes("0d800c0d05100064") << QVector<int>{69, 70, 71, 72, 73}
            << QVariantList{3.456f, 12u, 3.333f, 16u, 0.1f};
        // 0xffffffff × 0.001 = 4294967.295 and 0x12345678 = 305419896 × 0.001.
        QTest::newRow("32-bit real, all ones")
            << ulong(0x020c8000) << bytes("ffffffff12345678") << QVector<int>{86, 87}
            << QVariantList{4294967.295f, 305419.896f};
        // Big-endian 32-bit integers are stored as quint32.
        QTest::newRow("32-bit integer") << ulong(0x020e8001)
                                        << bytes("00000001"
                                                 "00bc614e")
                                        << QVector<int>{92, 93} << QVariantList{1u, 12345678u};
        // 0x17 = 23 + 2000 gives 2023, and the last two bytes 0x0102 give 258.
        QTest::newRow("year with offset")
            << ulong(0x020b8002) << bytes("170c1f173b3b0102") << QVector<int>{79, 80, 81, 82, 83, 84, 85}
            << QVariantList{2023u, 12u, 31u, 23u, 59u, 59u, 258u};
        // 0x3039 = 12345 × 0.01 gives 123.45, and 0xffff = 65535 × 0.01 gives 655.35.
        QTest::newRow("hours") << ulong(0x02108002) << bytes("30390000ffff0001")
                               << QVector<int>{98, 99, 100, 101}
                               << QVariantList{123.45f, 0.0f, 655.35f, 0.01f};
        // Each byte minus 40: 0x00 gives −40, 0xff gives 215 and 0x01 gives −39.
        QTest::newRow("sensors") << ulong(0x03008004) << bytes("0028414250ff0001")
                                 << QVector<int>{106, 107, 108, 109, 110, 111, 112, 113}
                                 << QVariantList{quint32(-40), 0u,   25u,          26u,
                                                 40u,          215u, quint32(-40), quint32(-39)};
        // Signals 125 and 130 belong to neighbouring keys and keep their initial int 0, so the
        // frame writes only signals 126 to 129; 0x0ce4 = 3300 mV and 0x0d48 = 3400 mV.
        QTest::newRow("cells 13 to 16")
            << ulong(0x04038004) << bytes("0d800d050ce40d48") << QVector<int>{125, 126, 127, 128, 129, 130}
            << QVariantList{0, 3.456f, 3.333f, 3.3f, 3.4f, 0};
        // Read two bits at a time from bit 0, 0xe4 gives levels 0, 1, 2 and 3; signals 22 to 24
        // sit at bits 46, 48 and 50, so 0x80 in byte 5 and 0x05 in byte 6 give 2, 1 and 1.
        QTest::newRow("fault levels") << ulong(0x02018006) << bytes("e400000000800500")
                                      << QVector<int>{6, 7, 8, 9, 10, 20, 21, 22, 23, 24}
                                      << QVariantList{0u, 1u, 2u, 3u, 0u, 0u, 0u, 2u, 1u, 1u};
        // Byte 0 = 0x01 sets only signal 49; 0x15 in byte 2 gives relays 57 to 61 the values 1, 0,
        // 1, 0, 1; byte 6 = 0x3c gives 60.
        QTest::newRow("relays and flags")
            << ulong(0x02048007) << bytes("0100150000003c00") << QVector<int>{49, 56, 57, 58, 59, 60, 61, 62}
            << QVariantList{1u, 0u, 1u, 0u, 1u, 0u, 1u, 60u};
        // With the least significant bit first, 0x81 sets bits 0 and 7 (signals 146 and 153), and
        // 0x80 in byte 3 sets bit 31 (signal 177).
        QTest::newRow("flags of 0x50080")
            << ulong(0x05008008) << bytes("8100008000000000") << QVector<int>{146, 152, 153, 154, 176, 177}
            << QVariantList{1u, 0u, 1u, 0u, 0u, 1u};
        // 0x01 in byte 3 sets bit 24, which is signal 202; 0x80 in byte 4 lies past the 32 flags,
        // so signal 209 stays 0.
        QTest::newRow("flags of 0x60080") << ulong(0x06008008) << bytes("0000000180000000")
                                          << QVector<int>{178, 202, 209} << QVariantList{0u, 1u, 0u};
    }
    void decode()
    {
        QFETCH(ulong, id);
        QFETCH(QByteArray, data);
        QFETCH(QVector<int>, indexes);
        QFETCH(QVariantList, expected);

        mValues->OnNewCanFrame(id, data, 0);
        // The device id is the identifier's low byte.
        const quint32 devId = id & 0xFF;
        for (int i = 0; i < indexes.size(); ++i) {
            const QVariant actual = mValues->value(devId, indexes.at(i));
            const QVariant &want = expected.at(i);
            const QByteArray where = "signal " + QByteArray::number(indexes.at(i));
            QVERIFY2(actual.userType() == want.userType(), where + " has type " + actual.typeName());
            if (want.userType() == QMetaType::Float)
                QVERIFY2(qFuzzyCompare(actual.toFloat() + 1.0f, want.toFloat() + 1.0f),
                         where + " = " + QByteArray::number(actual.toFloat()));
            else
                QVERIFY2(actual == want, where + " = " + actual.toString().toLatin1());
            // Integer conversions must agree too; a float is truncated by toInt.
            QCOMPARE(actual.toInt(), want.toInt());
        }
    }

    void workedExampleRegistersAndReconnects()
    {
        QSignalSpy known(mValues.data(), &SignalValues::newDeviceId);
        QSignalSpy reconnect(mValues.data(), &SignalValues::deviceReconnect);
        // The same frame twice: the device is registered and reconnects only on the first, when it
        // leaves Offline.
        mValues->OnNewCanFrame(WorkedExampleId, bytes(WorkedExampleData), 0);
        mValues->OnNewCanFrame(WorkedExampleId, bytes(WorkedExampleData), 0);
        QCOMPARE(known.count(), 1);
        QCOMPARE(known.at(0).at(0).value<uchar>(), uchar(3));
        QCOMPARE(reconnect.count(), 1);
        QCOMPARE(reconnect.at(0).at(0).value<uchar>(), uchar(3));
        QCOMPARE(mValues->knownDeviceIds(), QVector<quint8>{3});
    }

    void framesThatChangeNothing_data()
    {
        QTest::addColumn<ulong>("id");
        QTest::addColumn<QByteArray>("data");
        // Frames shorter than 8 bytes, and device ids 28 and 255 beyond the store, are dropped
        // without registering anything.
        QTest::newRow("7 bytes") << WorkedExampleId << bytes(WorkedExampleData).left(7);
        QTest::newRow("empty") << WorkedExampleId << QByteArray();
        QTest::newRow("device id 28") << ulong(0x0200801C) << bytes(WorkedExampleData);
        QTest::newRow("device id 255") << ulong(0x020080FF) << bytes(WorkedExampleData);
    }
    void framesThatChangeNothing()
    {
        QFETCH(ulong, id);
        QFETCH(QByteArray, data);
        QSignalSpy known(mValues.data(), &SignalValues::newDeviceId);
        QSignalSpy reconnect(mValues.data(), &SignalValues::deviceReconnect);
        mValues->OnNewCanFrame(id, data, 0);
        QCOMPARE(known.count(), 0);
        QCOMPARE(reconnect.count(), 0);
        QVERIFY(mValues->knownDeviceIds().isEmpty());
        QCOMPARE(mValues->value(3, 0), QVariant(0));
        QCOMPARE(status(3), 3u);
        // Ids other than 3 are out of range here and must still read invalid.
        if ((id & 0xFF) != 3)
            QVERIFY(!mValues->value(id & 0xFF, 0).isValid());
    }

    // Short, empty and remote frames on every broadcast key, as the device
    // hands them on from the adapter, leave every shown value as it was.
    void shortFramesFromTheDeviceChangeNothing_data()
    {
        QTest::addColumn<quint32>("key");
        QList<quint32> keys = mValues->frameLayouts().keys();
        std::sort(keys.begin(), keys.end());
        QCOMPARE(keys.size(), 26);
        for (quint32 key : qAsConst(keys))
            QTest::addRow("key 0x%x", key) << key;
    }
    void shortFramesFromTheDeviceChangeNothing()
    {
        QFETCH(quint32, key);
        constexpr quint8 DevId = 5;
        // The fake adapter is a singleton, so it is reset to keep frames from earlier rows out.
        FakeVci &vci = FakeVci::instance();
        vci.reset();
        CanDevice device(FakeVci::functions());
        connect(&device, &CanDevice::newData, mValues.data(), &SignalValues::OnNewCanFrame);
        QSignalSpy frames(&device, &CanDevice::newData);
        // Every payload byte differs (fill + 0x25 × i), so decoding any byte of a bad frame would
        // change a value.
        const auto make = [key](int length, quint8 fill, bool remote) {
            VciFrame f = {};
            f.identifier = quint32(identifier(key, DevId));
            f.extended = 1;
            f.remote = remote ? 1 : 0;
            f.length = quint8(length);
            for (int i = 0; i < 8; ++i)
                f.payload[i] = quint8(fill + 0x25 * i);
            return f;
        };
        // One full 8-byte frame first sets the values that the bad frames must leave alone.
        vci.queueBatch({make(8, 0x13, false)});
        QCOMPARE(device.open(4, 0, true, 0, 250), 0);
        QTRY_COMPARE(frames.count(), 1);
        QVector<QVariant> before;
        for (int i = 0; i < SignalValues::SignalCount; ++i)
            before << mValues->value(DevId, i);

        QSignalSpy known(mValues.data(), &SignalValues::newDeviceId);
        QVector<VciFrame> hostile;
        // Lengths 0 to 7 in two fills each give 16 data frames; with the first frame that makes
        // 17, so the two remote frames must not be passed on.
        for (int length = 0; length < 8; ++length)
            hostile << make(length, 0x00, false) << make(length, 0xFF, false);
        hostile << make(8, 0x00, true) << make(0, 0x00, true);
        vci.queueBatch(hostile);
        QTRY_COMPARE(frames.count(), 17);
        QTest::qWait(20); // one more poll: the remote frames are not on their way
        QCOMPARE(frames.count(), 17);
        for (int i = 0; i < SignalValues::SignalCount; ++i)
            QCOMPARE(mValues->value(DevId, i), before.at(i));
        QCOMPARE(known.count(), 0);
    }

    void unknownKeyRegistersOnce()
    {
        QSignalSpy known(mValues.data(), &SignalValues::newDeviceId);
        // Identifiers without a broadcast key still register their low byte as a device, once
        // each, and knownDeviceIds keeps the order of first appearance.
        mValues->OnNewCanFrame(0x18FF0005, bytes("ffffffffffffffff"), 0);
        mValues->OnNewCanFrame(0x18FF0001, bytes("ffffffffffffffff"), 0);
        mValues->OnNewCanFrame(0x18FF0001, bytes("ffffffffffffffff"), 0);
        mValues->OnNewCanFrame(0x18FF0005, bytes("ffffffffffffffff"), 0);
        QCOMPARE(known.count(), 2);
        QCOMPARE(known.at(0).at(0).value<uchar>(), uchar(5));
        QCOMPARE(known.at(1).at(0).value<uchar>(), uchar(1));
        QCOMPARE(mValues->knownDeviceIds(), (QVector<quint8>{5, 1}));
        // Nothing is decoded: device 1 keeps 0 everywhere, and status 3 at signal 5.
        for (int index = 0; index < 210; ++index)
            QCOMPARE(mValues->value(1, index), QVariant(index == 5 ? 3 : 0));
    }

    void unknownKindIsLoggedAndSkipped()
    {
        BrokenKindSignalValues values;
        // The bad kind of signal 0 is logged and skipped, while the frame's other descriptors
        // still decode, so status reads 1.
        values.OnNewCanFrame(WorkedExampleId, bytes(WorkedExampleData), 0);
        QCOMPARE(values.value(3, 0), QVariant(0));
        QCOMPARE(values.value(3, 5).toUInt(), 1u);
        // The text must appear in exactly one captured log message.
        QCOMPARE(mLog.messages().filter("SignalValues::OnNewCanFrame: unknow event type:  7 ").size(), 1);
    }

    void offlineAfterTenTicksAndReconnect()
    {
        QSignalSpy reconnect(mValues.data(), &SignalValues::deviceReconnect);
        const ulong statusId = identifier(0x20080, 2);
        const ulong lifeId = identifier(0x20A80, 2);

        // The first status frame takes battery 2 from Offline to 1 and emits one deviceReconnect.
        mValues->OnNewCanFrame(statusId, statusFrame(1), 0);
        QCOMPARE(status(2), 1u);
        QCOMPARE(reconnect.count(), 1);

        // Nine silent ticks: status frames are still taken.
        ticks(9);
        mValues->OnNewCanFrame(statusId, statusFrame(2), 0);
        QCOMPARE(status(2), 2u);

        // From the tenth tick on they are ignored; Offline comes a tick later.
        ticks(1);
        mValues->OnNewCanFrame(statusId, statusFrame(1), 0);
        QCOMPARE(status(2), 2u);
        // The eleventh silent tick sets Offline.
        ticks(1);
        QCOMPARE(status(2), 3u);
        // While Offline, status frames are ignored until a new life counter value arrives.
        mValues->OnNewCanFrame(statusId, statusFrame(1), 0);
        QCOMPARE(status(2), 3u);
        QCOMPARE(reconnect.count(), 1);
        // Other signals keep their last values, and other batteries are untouched.
        QCOMPARE(mValues->value(2, 0).toFloat(), 51.2f);
        QCOMPARE(status(4), 3u);

        // An unchanged life counter does not count as alive.
        ticks(5);
        // 0 equals the counter value stored so far, so it does not count as alive.
        mValues->OnNewCanFrame(lifeId, lifeCounterFrame(0), 0);
        mValues->OnNewCanFrame(statusId, statusFrame(1), 0);
        QCOMPARE(status(2), 3u);

        // A new life counter value does; the next status frame reconnects.
        mValues->OnNewCanFrame(lifeId, lifeCounterFrame(1), 0);
        QCOMPARE(status(2), 3u);
        mValues->OnNewCanFrame(statusId, statusFrame(1), 0);
        QCOMPARE(status(2), 1u);
        QCOMPARE(reconnect.count(), 2);
        QCOMPARE(reconnect.at(1).at(0).value<uchar>(), uchar(2));

        // Ten more silent ticks; the counter value 1 is kept, so sending it
        // again does not help.
        ticks(11);
        QCOMPARE(status(2), 3u);
        mValues->OnNewCanFrame(lifeId, lifeCounterFrame(1), 0);
        mValues->OnNewCanFrame(statusId, statusFrame(1), 0);
        QCOMPARE(status(2), 3u);
    }

    void offlineStatusFromBatteryDoesNotReconnect()
    {
        QSignalSpy reconnect(mValues.data(), &SignalValues::deviceReconnect);
        // A battery reporting status 3 stays Offline without a reconnect; status 0 leaves Offline
        // and reconnects once, and the later change to 2 does not reconnect again.
        mValues->OnNewCanFrame(identifier(0x20080, 6), statusFrame(3), 0);
        QCOMPARE(reconnect.count(), 0);
        mValues->OnNewCanFrame(identifier(0x20080, 6), statusFrame(0), 0);
        QCOMPARE(reconnect.count(), 1);
        mValues->OnNewCanFrame(identifier(0x20080, 6), statusFrame(2), 0);
        QCOMPARE(reconnect.count(), 1);
        QCOMPARE(status(6), 2u);
    }

    void closeMakesEveryBatteryOffline()
    {
        QSignalSpy reconnect(mValues.data(), &SignalValues::deviceReconnect);
        // Both batteries come online: two reconnects.
        mValues->OnNewCanFrame(identifier(0x20080, 0), statusFrame(1), 0);
        mValues->OnNewCanFrame(identifier(0x20080, 27), statusFrame(2), 0);
        // Ten silent ticks for both; the life counter that follows refreshes battery 0 alone.
        ticks(10);
        mValues->OnNewCanFrame(identifier(0x20A80, 0), lifeCounterFrame(9), 0);
        // Close sets every status to 3 while keeping the other signals.
        mValues->OnCanDeviceClose();
        for (quint8 devId = 0; devId < 28; ++devId)
            QCOMPARE(status(devId), 3u);
        QCOMPARE(mValues->value(27, 0).toFloat(), 51.2f);

        // The counters are untouched: battery 0, alive a moment ago, comes back
        // with its next status frame; battery 27, silent for ten ticks, does not.
        mValues->OnNewCanFrame(identifier(0x20080, 0), statusFrame(1), 0);
        mValues->OnNewCanFrame(identifier(0x20080, 27), statusFrame(2), 0);
        QCOMPARE(status(0), 1u);
        QCOMPARE(status(27), 3u);
        // Two earlier reconnects plus battery 0's return.
        QCOMPARE(reconnect.count(), 3);
    }

    // The chart history samples on these two signals: a batch names the
    // broadcast frames it stored, and a battery's turn to Offline is told
    // once, whether by the supervision or by closing the bus.
    void batchesNameTheirFramesAndOfflineIsToldOnce()
    {
        QSignalSpy decoded(mValues.data(), &SignalValues::framesDecoded);
        QSignalSpy offline(mValues.data(), &SignalValues::deviceOffline);
        // Builds a CanFrame whose length is the number of hex bytes, copied into its data array.
        const auto frame = [](quint32 id, const char *hex) {
            CanFrame canFrame;
            canFrame.id = id;
            const QByteArray data = bytes(hex);
            canFrame.length = quint8(data.size());
            std::copy_n(data.constData(), data.size(), canFrame.data.begin());
            return canFrame;
        };
        // Only frames with a broadcast key, a device id below 28 and 8 bytes are stored; the other
        // three are skipped.
        mValues->OnNewCanFrames({frame(quint32(identifier(0x20080, 2)), WorkedExampleData),
                                 frame(0x18FF0002, "ffffffffffffffff"), // no broadcast key
                                 frame(quint32(identifier(0x20080, 28)), WorkedExampleData), // no battery
                                 frame(quint32(identifier(0x20A80, 2)), "00000000000000"),   // short
                                 frame(quint32(identifier(0x30080, 2)), "2828282828282828")});
        // One framesDecoded per batch, naming only the identifiers it stored, in order.
        QCOMPARE(decoded.count(), 1);
        QCOMPARE(decoded.at(0).at(0).value<QVector<quint32>>(),
                 (QVector<quint32>{quint32(identifier(0x20080, 2)), quint32(identifier(0x30080, 2))}));
        // A batch that stores nothing emits no framesDecoded.
        mValues->OnNewCanFrames({frame(0x18FF0002, "ffffffffffffffff")});
        QCOMPARE(decoded.count(), 1);
        // A single frame that is stored also emits framesDecoded.
        mValues->OnNewCanFrame(identifier(0x20980, 7), bytes(WorkedExampleData), 0);
        QCOMPARE(decoded.count(), 2);

        // Battery 2 came online with the batch and turns Offline on the eleventh silent tick;
        // battery 7 only received a cell frame, was never online and is not reported.
        ticks(10);
        QCOMPARE(offline.count(), 0);
        ticks(3);
        QCOMPARE(offline.count(), 1);
        QCOMPARE(offline.at(0).at(0).value<uchar>(), uchar(2));
        // A new life counter and a status frame bring battery 5 online; the second close finds it
        // already Offline and tells nothing more.
        mValues->OnNewCanFrame(identifier(0x20A80, 5), lifeCounterFrame(1), 0);
        mValues->OnNewCanFrame(identifier(0x20080, 5), statusFrame(1), 0);
        mValues->OnCanDeviceClose();
        mValues->OnCanDeviceClose();
        QCOMPARE(offline.count(), 2);
        QCOMPARE(offline.at(1).at(0).value<uchar>(), uchar(5));
    }

    void queuedFramesFromAnotherThread()
    {
        FrameSource source;
        QThread thread;
        source.moveToThread(&thread);
        thread.start();
        // Connected by signature, as a worker's signal reaches the slot.
        QVERIFY(connect(&source, SIGNAL(newData(ulong, QByteArray, ulong)), mValues.data(),
                        SLOT(OnNewCanFrame(ulong, QByteArray, ulong))));
        // The emit runs on the other thread, so the slot runs queued in the store's thread once
        // QTRY_COMPARE spins the event loop.
        QMetaObject::invokeMethod(&source, [&source] {
            emit source.newData(WorkedExampleId, QByteArray::fromHex(WorkedExampleData), 1234);
        });
        QTRY_COMPARE(mValues->value(3, 0).toFloat(), 50.0f);
        // The thread is stopped before the thread and the source go out of scope.
        thread.quit();
        thread.wait();
    }
};

QTEST_GUILESS_MAIN(TestSignalValues)
#include "tst_signalvalues.moc"
