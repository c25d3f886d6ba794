/*
 * Exercises the simulated battery end to end. Requests are built with request(id, hex) and passed
 * to handle(); describe() turns the answer frames into "id: bytes" strings for comparison. Request
 * ids carry the battery address in bits 8..15 and 0x80 in the low byte, and answers swap the two,
 * so 0x18F10380 is answered on 0x18F18003. Time moves only through advance(ms). broadcast()
 * returns one frame per layout key, and a history transfer started on function 0x1845 is drained
 * with takeStreamFrames(). Each test builds its own battery with makeBattery(), so no state
 * carries between tests.
 */
#include "Crc16Modbus.h"
#include "SimTestSupport.h"
#include "SimulatedBattery.h"

#include <QSet>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace SimTest;

namespace {

// Fixed start time, so clock answers and record dates are predictable. The clock answer reads it
// back as 0x17 (23 past 2000), month 7, day 4, 09:05.
const QDateTime StartClock(QDate(2023, 7, 4), QTime(9, 5, 0), Qt::UTC);

// Seeds parameter 4 with 3650 and parameter 0x10 with 65. The 3650 reads back as 00 00 0e 42 in
// the parameter answers, and the default address 3 matches the 03 in the request ids below.
std::unique_ptr<SimulatedBattery> makeBattery(quint8 address = 3)
{
    return std::make_unique<SimulatedBattery>(address, 7u, StartClock,
                                              QHash<quint8, quint32>{{4, 3650}, {0x10, 65}});
}

// Sends one request and returns each answer frame as text; an empty list means the battery stayed
// silent.
QStringList answers(SimulatedBattery &battery, quint32 id, const QByteArray &hex)
{
    return describe(battery.handle(request(id, hex)));
}

// Signal value as the host decodes it, from a fresh broadcast.
double decoded(const QVector<QCanBusFrame> &frames, quint32 key, int startBit, int bits, double scale = 1,
               double offset = 0)
{
    return raw(frameOfKey(frames, key).payload(), startBit, bits) * scale + offset;
}

// Starts a history transfer at the battery's current address, so it still works after a device id
// change, then drains the stream. The transfer test checks that this bound leaves the stream
// finished.
QVector<QCanBusFrame> transfer(SimulatedBattery &battery)
{
    battery.handle(request(0x18450000u | (battery.address() << 8) | 0x80, "0101"));
    return battery.takeStreamFrames(100000);
}

// Where one alarm, protection or error signal sits in the broadcast: frame key, start bit and
// width in bits.
struct FaultBit
{
    int signal;
    quint32 key;
    int startBit;
    int bits;
};

// The alarm and protection levels (6..24) and the error flags (27..43).
QVector<FaultBit> faultBits()
{
    QVector<FaultBit> bits;
    for (int signal = 6; signal <= 20; ++signal)
        bits.append({signal, 0x20180, 2 * (signal - 6), 2});
    for (int signal = 21; signal <= 24; ++signal)
        bits.append({signal, 0x20180, 44 + 2 * (signal - 21), 2});
    for (int signal = 27; signal <= 33; ++signal)
        bits.append({signal, 0x20280, 16 + signal - 27, 1});
    for (int signal = 34; signal <= 39; ++signal)
        bits.append({signal, 0x20280, 24 + signal - 34, 1});
    for (int signal = 40; signal <= 43; ++signal)
        bits.append({signal, 0x20280, 32 + signal - 40, 1});
    return bits;
}

// Fault codes a history record may carry in byte 74.
const QSet<int> FaultCodes = {1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,  12,  51,  52,  53,  54, 55,
                              56, 57, 58, 59, 60, 61, 62, 101, 102, 108, 109, 110, 111, 112, 113, 114};

} // namespace

class TestSimulatedBattery : public QObject
{
    Q_OBJECT

private slots:
    // Each row is one request with its exact answer frames. An unseeded parameter index answers 0,
    // and a write echoes the index followed by 01.
    void answers_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("read seeded parameter")
            << 0x18F10380u << QByteArray("04") << QStringList{"18f18003: 04 00 00 0e 42 00 00 00"};
        QTest::newRow("read unknown parameter is 0")
            << 0x18F10380u << QByteArray("63") << QStringList{"18f18003: 63 00 00 00 00 00 00 00"};
        QTest::newRow("write parameter")
            << 0x18F00380u << QByteArray("0400000d48") << QStringList{"18f08003: 04 01 00 00 00 00 00 00"};
        QTest::newRow("clear energy")
            << 0x18F00380u << QByteArray("d200000000") << QStringList{"18f08003: d2 01 00 00 00 00 00 00"};
        // A parameter write shorter than five bytes gets no answer at all.
        QTest::newRow("short parameter write is ignored")
            << 0x18F00380u << QByteArray("0400") << QStringList{};
        QTest::newRow("read clock") << 0x18E00380u << QByteArray("0110")
                                    << QStringList{"18e08003: 01 17 07 04 09 05 00 00"};
        // Sets 23-12-31 23:59:58 and is acknowledged with 01. The next row asks for day 30 of
        // month 2 and is refused with 00.
        QTest::newRow("set clock") << 0x18830380u << QByteArray("170c1f173b3a")
                                   << QStringList{"18838003: 01 00 00 00 00 00 00 00"};
        QTest::newRow("set impossible date is refused")
            << 0x18830380u << QByteArray("17021e000000") << QStringList{"18838003: 00 00 00 00 00 00 00 00"};
        // Multi-part answers carry their part number, 01 upward, in byte 0 of each frame.
        QTest::newRow("firmware version in three parts")
            << 0x18E10380u << QByteArray()
            << QStringList{"18e18003: 01 56 32 2e 31 30 2e 30", "18e18003: 02 37 2d 4c 46 50 31 36",
                           "18e18003: 03 53 00 00 00 00 00 00"};
        QTest::newRow("model code in six parts")
            << 0x18E50380u << QByteArray()
            << QStringList{"18e58003: 01 4c 46 50 2d 35 31 00", "18e58003: 02 2e 32 56 2d 31 30 00",
                           "18e58003: 03 30 41 68 00 00 00 00", "18e58003: 04 00 00 00 00 00 00 00",
                           "18e58003: 05 00 00 00 00 00 00 00", "18e58003: 06 00 00 00 00 00 00 00"};
        QTest::newRow("stop transfer")
            << 0x18450380u << QByteArray("0102") << QStringList{"18458003: ff 00 00 00 00 00 00 00"};
        QTest::newRow("clear events")
            << 0x18460380u << QByteArray("0101") << QStringList{"18468003: 01 00 00 00 00 00 00 00"};
        // The answer repeats 0xAA and the five bytes that follow 0xAA 0x55 in the query, then pads
        // with zeros.
        QTest::newRow("boot version echoes the query") << 0x01A50380u << QByteArray("aa553132333435ff")
                                                       << QStringList{"01a58003: aa 31 32 33 34 35 00 00"};
        QTest::newRow("relay control has no answer")
            << 0x18100380u << QByteArray("0000000000000000") << QStringList{};
        // Other addresses, a source byte other than 0x80 and unknown functions get no answer.
        // Device id 0x1C, 28, is refused silently.
        QTest::newRow("other battery") << 0x18F10480u << QByteArray("04") << QStringList{};
        QTest::newRow("not from the host") << 0x18F10381u << QByteArray("04") << QStringList{};
        QTest::newRow("unknown function") << 0x18770380u << QByteArray("01") << QStringList{};
        QTest::newRow("device id above 27 is refused") << 0x0u << QByteArray("1c") << QStringList{};
    }
    void answers()
    {
        QFETCH(quint32, id);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, expected);
        auto battery = makeBattery();
        QCOMPARE(::answers(*battery, id, data), expected);
    }

    // Once a boot version is set, the query bytes are ignored and the set five bytes are answered
    // instead.
    void fixedBootVersionIsAnswered()
    {
        auto battery = makeBattery();
        battery->setBootVersion(QByteArray::fromHex("0102030405"));
        QCOMPARE(::answers(*battery, 0x01A50380u, "aa553132333435ff"),
                 QStringList{"01a58003: aa 01 02 03 04 05 00 00"});
    }

    void imageUpgradeIsAcceptedAndChecked()
    {
        // Check values of CRC-16/XMODEM and CRC-32 on "123456789" pin down the helper CRCs first.
        // crc32Register returns the register without the final inversion, which is why the
        // comparison with 0xCBF43926 needs the ~.
        QCOMPARE(xmodemCrc("123456789"), quint16(0x31C3));
        QCOMPARE(~crc32Register(0xFFFFFFFF, "123456789"), 0xCBF43926u);
        auto battery = makeBattery();
        QByteArray image;
        // 500 bytes make three packages of 248, 248 and 4 bytes.
        for (int i = 0; i < 500; ++i)
            image.append(char(i * 37 + 11));
        // The prepare request is answered with 0xAA and zeros before any package is taken.
        QCOMPARE(::answers(*battery, 0x02A50380u, "aa55ffffffffffff"),
                 QStringList{"02a58003: aa 00 00 00 00 00 00 00"});
        quint32 crc = 0xFFFFFFFF;
        // Each package is answered with 0xAA and the running CRC-32 register after that package,
        // big-endian and not inverted. The expectation is updated package by package before
        // comparing.
        for (int n = 0; n * 248 < image.size(); ++n) {
            const QByteArray bytes = image.mid(n * 248, 248);
            crc = crc32Register(crc, bytes);
            QStringList replies;
            for (const QByteArray &frame : packageFrames(bytes, n, xmodemCrc(bytes)))
                replies += describe(battery->handle(QCanBusFrame(0x03A50380u, frame)));
            QByteArray expected(8, '\0');
            expected[0] = char(0xAA);
            qToBigEndian(crc, expected.data() + 1);
            QCOMPARE(replies, QStringList{"03a58003: " + expected.toHex(' ')});
        }
        QCOMPARE(battery->imageReceiver().packageCount(), 3);
        QCOMPARE(battery->imageReceiver().imageSize(), qint64(500));
        QByteArray total(8, char(0xFF));
        // The final check carries the finished CRC-32 (the inverted register) big-endian in bytes
        // 0..3, with 0xFF in bytes 4..7, and is accepted with 0xAA.
        qToBigEndian(~crc, total.data());
        QCOMPARE(::answers(*battery, 0x04A50380u, total.toHex()),
                 QStringList{"04a58003: aa 00 00 00 00 00 00 00"});
    }

    void imageUpgradeRejectsWhatDoesNotFit()
    {
        auto battery = makeBattery();
        const QByteArray bytes(248, 'x');
        // Sends package n with the given XMODEM CRC and keeps the first twelve characters of the
        // answers: enough for the id and the status byte, 0xAA for taken and 0x00 for refused.
        const auto send = [&](int n, quint16 crc) {
            QStringList replies;
            for (const QByteArray &frame : packageFrames(bytes, n, crc))
                replies += describe(battery->handle(QCanBusFrame(0x03A50380u, frame)));
            return replies.join(' ').left(12);
        };
        QCOMPARE(send(0, xmodemCrc(bytes)), QString("03a58003: 00")); // not prepared
        battery->handle(request(0x02A50380u, "aa55ffffffffffff"));
        // A package CRC with its lowest bit flipped is refused.
        QCOMPARE(send(0, quint16(xmodemCrc(bytes) ^ 1)), QString("03a58003: 00"));
        QCOMPARE(send(1, xmodemCrc(bytes)), QString("03a58003: 00")); // package 0 still missing
        QCOMPARE(send(0, xmodemCrc(bytes)), QString("03a58003: aa"));
        // Repeating package 0 is acknowledged but not appended, so the image stays at 248 bytes.
        QCOMPARE(send(0, xmodemCrc(bytes)), QString("03a58003: aa")); // a resend is taken once
        QCOMPARE(battery->imageReceiver().imageSize(), qint64(248));
        // A final check whose CRC does not match the received image is refused with 00.
        QCOMPARE(::answers(*battery, 0x04A50380u, "00000000ffffffff"),
                 QStringList{"04a58003: 00 00 00 00 00 00 00 00"});
    }

    void writtenValuesReadBack()
    {
        auto battery = makeBattery();
        ::answers(*battery, 0x18F00380u, "7700000d48");
        QCOMPARE(::answers(*battery, 0x18F10380u, "77"), QStringList{"18f18003: 77 00 00 0d 48 00 00 00"});
        ::answers(*battery, 0x18830380u, "170c1f173b3a");
        // Three seconds after 23:59:58 on the last day of the year, the clock rolls over to 0x18
        // 01 01 00 00 01, one second into the new year.
        battery->advance(3000);
        QCOMPARE(::answers(*battery, 0x18E00380u, "0110"), QStringList{"18e08003: 01 18 01 01 00 00 01 00"});
    }

    void eventCountMatchesTheLog()
    {
        auto battery = makeBattery();
        QVERIFY(battery->eventCount() > 0);
        // The count sits in byte 3 of the 0x1844 answer and is formatted as two lowercase hex
        // digits to match describe().
        const QString count = QString("%1").arg(battery->eventCount(), 2, 16, QLatin1Char('0'));
        QCOMPARE(::answers(*battery, 0x18440380u, "01"),
                 QStringList{"18448003: 00 00 00 " + count + " 00 00 00 00"});
        ::answers(*battery, 0x18460380u, "0101");
        QCOMPARE(::answers(*battery, 0x18440380u, "01"), QStringList{"18448003: 00 00 00 00 00 00 00 00"});
    }

    // A 32-byte code is written in six parts of six bytes, with the part number in byte 0 of each
    // frame. The last write answers 01 only when all six parts arrived. With part 3 missing the
    // answer is 00, and the code read back is the one from before.
    void codeWrites_data()
    {
        QTest::addColumn<quint32>("writeId");
        QTest::addColumn<quint32>("readId");
        QTest::addColumn<QList<int>>("parts");
        QTest::addColumn<bool>("stored");
        QTest::newRow("battery code") << 0x18A00380u << 0x18E40380u << QList<int>{1, 2, 3, 4, 5, 6} << true;
        QTest::newRow("model code") << 0x18A10380u << 0x18E50380u << QList<int>{1, 2, 3, 4, 5, 6} << true;
        QTest::newRow("part 3 lost") << 0x18A00380u << 0x18E40380u << QList<int>{1, 2, 4, 5, 6} << false;
    }
    void codeWrites()
    {
        QFETCH(quint32, writeId);
        QFETCH(quint32, readId);
        QFETCH(QList<int>, parts);
        QFETCH(bool, stored);
        auto battery = makeBattery();
        // The code is bounded at 32 bytes, so part 6 carries only the last two.
        const QByteArray code = QByteArray("SN-2024-000042-ABCDEFGHIJKLMNOPQ").left(32);
        const QByteArray before = readId == 0x18E40380u ? battery->batteryCode() : battery->modelCode();
        QStringList last;
        for (const int part : parts) {
            QCanBusFrame frame(writeId, char(part) + code.mid((part - 1) * 6, 6));
            last = describe(battery->handle(frame));
        }
        // The answer id keeps the function bits of the write id and puts 0x80 in byte 1 and
        // address 3 in byte 0, so 0x18A00380 is answered on 18a08003.
        const QString answerId = QString::number((writeId & 0xFFFF0000u) | 0x8003u, 16);
        QCOMPARE(last, QStringList{answerId +
                                   (stored ? ": 01 00 00 00 00 00 00 00" : ": 00 00 00 00 00 00 00 00")});
        QByteArray readBack;
        // Each read answer carries six code bytes in payload bytes 1..6. Six parts give 36 bytes,
        // of which the first 32 are compared.
        for (const QCanBusFrame &frame : battery->handle(request(readId, "")))
            readBack += frame.payload().mid(1, 6);
        QCOMPARE(readBack.left(32), stored ? code : before);
    }

    void historyTransferHasValidRecords()
    {
        auto battery = makeBattery();
        const QVector<QCanBusFrame> frames = transfer(*battery);
        // Each event streams as twelve frames, and the stream ends by itself after the last one.
        QCOMPARE(frames.size(), battery->eventCount() * 12);
        QVERIFY(!battery->isStreaming());
        const QVector<QByteArray> records = assembleEvents(frames);
        QCOMPARE(records.size(), battery->eventCount());
        // In each record, bytes 0..75 are covered by a CRC-16/MODBUS stored low byte first in
        // bytes 76..77. Byte 7 holds the battery address and byte 74 a fault code. Bytes 0..2 hold
        // year minus 2000, month and day, and bytes 8..9 a big-endian pack voltage in 0.1 V steps.
        for (const QByteArray &record : records) {
            const quint16 crc = modbusCrc(record.left(76));
            QCOMPARE(quint8(record.at(76)), quint8(crc & 0xFF));
            QCOMPARE(quint8(record.at(77)), quint8(crc >> 8));
            QCOMPARE(int(record.at(7)), 3);
            QVERIFY2(FaultCodes.contains(quint8(record.at(74))),
                     qPrintable(QString::number(quint8(record.at(74)))));
            const QDate date(2000 + record.at(0), record.at(1), record.at(2));
            QVERIFY(date.isValid() && date <= StartClock.date());
            const double volts = qFromBigEndian<quint16>(record.constData() + 8) * 0.1;
            QVERIFY2(volts > 45 && volts < 58, qPrintable(QString::number(volts)));
        }
        // 0x4B37 is the CRC-16/MODBUS check value, tying the program's own CRC to the helper used
        // above.
        QCOMPARE(Crc16Modbus::compute("123456789"), quint16(0x4B37));
    }

    void corruptOptionBreaksEveryCrc()
    {
        auto battery = makeBattery();
        // Every record's stored CRC must then differ from the one computed over its first 76
        // bytes.
        battery->setCorruptCrc(true);
        for (const QByteArray &record : assembleEvents(transfer(*battery))) {
            const quint16 received = quint16(quint8(record.at(76)) | quint8(record.at(77)) << 8);
            QVERIFY(received != modbusCrc(record.left(76)));
        }
    }

    void stopEndsATransferHalfway()
    {
        auto battery = makeBattery();
        battery->handle(request(0x18450380u, "0101"));
        // At twelve frames per event, 18 frames is one and a half events, so the stop request
        // 0x0102 arrives in the middle of a record.
        QCOMPARE(battery->takeStreamFrames(18).size(), 18);
        battery->handle(request(0x18450380u, "0102"));
        QVERIFY(!battery->isStreaming());
        QVERIFY(battery->takeStreamFrames(100).isEmpty());
    }

    // One hour in one-second steps. At least one fault signal must become non-zero, the event log
    // must grow, and more than half of the 3600 broadcasts must show no fault at all.
    void newFaultsAreRecordedAsEvents()
    {
        auto battery = makeBattery();
        const int before = battery->eventCount();
        QSet<int> faultSignalsSeen;
        int quietBroadcasts = 0;
        for (int second = 0; second < 3600; ++second) {
            battery->advance(1000);
            const QVector<QCanBusFrame> frames = battery->broadcast();
            bool any = false;
            for (const FaultBit &fault : faultBits()) {
                if (raw(frameOfKey(frames, fault.key).payload(), fault.startBit, fault.bits)) {
                    faultSignalsSeen.insert(fault.signal);
                    any = true;
                }
            }
            quietBroadcasts += any ? 0 : 1;
        }
        QVERIFY(battery->eventCount() > before);
        QVERIFY2(!faultSignalsSeen.isEmpty(), "no fault became active in an hour");
        QVERIFY2(quietBroadcasts > 1800, "faults must come and go");
    }

    void heldFaultsLeaveTheLogAlone()
    {
        auto battery = makeBattery();
        // With faults held, an hour of simulated time adds no events, while recordEvent() still
        // appends one directly.
        battery->setFaultsHeld(true);
        const int before = battery->eventCount();
        for (int second = 0; second < 3600; ++second)
            battery->advance(1000);
        QCOMPARE(battery->eventCount(), before);
        battery->recordEvent(114, 2);
        QCOMPARE(battery->eventCount(), before + 1);
    }

    void deviceIdWriteMovesTheBattery()
    {
        auto battery = makeBattery();
        // A device id write on id 0 with data 05 is answered from the new address as 18008005.
        // From then on only requests to address 5 are served, broadcasts carry 5 in the low id
        // byte, and records store 5 in byte 7.
        QCOMPARE(::answers(*battery, 0x0u, "05"), QStringList{"18008005: 01 00 00 00 00 00 00 00"});
        QCOMPARE(battery->address(), quint8(5));
        QVERIFY(::answers(*battery, 0x18F10380u, "04").isEmpty());
        QCOMPARE(::answers(*battery, 0x18F10580u, "04"), QStringList{"18f18005: 04 00 00 0e 42 00 00 00"});
        for (const QCanBusFrame &frame : battery->broadcast())
            QCOMPARE(frame.frameId() & 0xFF, 5u);
        QCOMPARE(int(assembleEvents(transfer(*battery)).first().at(7)), 5);
    }

    void relaysAreReflectedInTheNextBroadcast_data()
    {
        // The command is relay number then state. The expected string lists signals 57..61 from
        // bits 16..20 of frame 0x20480.
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("states"); // signals 57..61
        QTest::newRow("start") << QByteArray() << "11101";
        // Relay n is signal 57 + n. Turning relay 0 off also clears relay 4 (signal 61), but
        // turning relay 4 off leaves relay 0 set; relay 5 is ignored.
        QTest::newRow("relay 0 off also opens the main relay") << QByteArray("0000") << "01100";
        QTest::newRow("relay 3 on") << QByteArray("0301") << "11111";
        QTest::newRow("relay 1 off") << QByteArray("0100") << "10101";
        QTest::newRow("relay 4 off leaves relay 0") << QByteArray("0400") << "11100";
        QTest::newRow("relay 5 does not exist") << QByteArray("0500") << "11101";
    }
    void relaysAreReflectedInTheNextBroadcast()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, states);
        auto battery = makeBattery();
        if (!command.isEmpty())
            battery->handle(request(0x18100380u, command + "000000000000"));
        const QByteArray data = frameOfKey(battery->broadcast(), 0x20480).payload();
        QString seen;
        for (int signal = 57; signal <= 61; ++signal)
            seen += QString::number(raw(data, 16 + signal - 57, 1));
        QCOMPARE(seen, states);
    }

    void openMainRelayStopsTheCurrent()
    {
        auto battery = makeBattery();
        // An all-zero control frame turns relay 0 off. One second later the current decodes to
        // exactly 0 A and the two status bits to 0.
        battery->handle(request(0x18100380u, "0000000000000000"));
        battery->advance(1000);
        const QVector<QCanBusFrame> frames = battery->broadcast();
        QCOMPARE(decoded(frames, 0x20080, 24, 16, 0.1, -300), 0.0);
        QCOMPARE(raw(frameOfKey(frames, 0x20080).payload(), 56, 2), 0u);
    }

    void broadcastIsConsistent()
    {
        auto battery = makeBattery();
        battery->advance(1000);
        QVector<QCanBusFrame> frames = battery->broadcast();
        // 26 frames, one per key. Each is extended and eight bytes long, with address 3 in the low
        // byte of the id and the key in the bits above.
        QCOMPARE(frames.size(), 26);
        QSet<quint32> keys;
        for (const QCanBusFrame &frame : frames) {
            QVERIFY(frame.hasExtendedFrameFormat());
            QCOMPARE(frame.payload().size(), 8);
            QCOMPARE(frame.frameId() & 0xFF, 3u);
            keys.insert(frame.frameId() >> 8);
        }
        QCOMPARE(keys.size(), 26);

        QVector<double> cells;
        double sum = 0;
        // 16 cells, four per frame from 0x40080, 16 bits each at 0.001 V starting at bits 8, 24,
        // 40 and 56. Cell index 4 is at bit 8 of 0x40180.
        for (int cell = 0; cell < 16; ++cell) {
            cells << decoded(frames, 0x40080 + 0x100 * (cell / 4), 8 + 16 * (cell % 4), 16, 0.001);
            sum += cells.last();
        }
        // std::minmax_element returns the first smallest and the last largest element, so on ties
        // the 1-based index checks expect that choice.
        const auto [low, high] = std::minmax_element(cells.begin(), cells.end());
        QCOMPARE(decoded(frames, 0x20980, 8, 16, 0.001), *high);
        QCOMPARE(decoded(frames, 0x20980, 16, 8), double(high - cells.begin() + 1));
        QCOMPARE(decoded(frames, 0x20980, 32, 16, 0.001), *low);
        QCOMPARE(decoded(frames, 0x20980, 40, 8), double(low - cells.begin() + 1));
        QVERIFY(std::abs(decoded(frames, 0x20980, 56, 16, 0.001) - (*high - *low)) < 1e-9);
        const double volts = decoded(frames, 0x20080, 8, 16, 0.1);
        // The pack voltage has 0.1 V steps, so it may differ from the sum of the cells by about
        // one step.
        QVERIFY2(std::abs(volts - sum) < 0.11, qPrintable(QString("%1 vs %2").arg(volts).arg(sum)));
        QVERIFY(volts > 46 && volts < 56);

        QVector<double> temps;
        for (int sensor = 0; sensor < 8; ++sensor)
            temps << decoded(frames, 0x30080, 8 * sensor, 8, 1, -40);
        const auto [cold, hot] = std::minmax_element(temps.begin(), temps.end());
        QCOMPARE(decoded(frames, 0x20780, 0, 8, 1, -40), *hot);
        QCOMPARE(decoded(frames, 0x20780, 8, 8), double(hot - temps.begin() + 1));
        QCOMPARE(decoded(frames, 0x20780, 16, 8, 1, -40), *cold);
        QCOMPARE(decoded(frames, 0x20780, 24, 8), double(cold - temps.begin() + 1));

        const double current = decoded(frames, 0x20080, 24, 16, 0.1, -300);
        const quint32 status = raw(frameOfKey(frames, 0x20080).payload(), 56, 2);
        // Status is 1 above +0.5 A, 2 below -0.5 A and 0 in between.
        QCOMPARE(status, current > 0.5 ? 1u : current < -0.5 ? 2u : 0u);
        QCOMPARE(decoded(frames, 0x20B80, 0, 8, 1, 2000), 2023.0);
        // One advance of 1000 ms from 09:05:00 leaves the minute field at 5.
        QCOMPARE(decoded(frames, 0x20B80, 32, 8), 5.0); // 09:05:01
    }

    void lifeCounterCountsUnlessFrozen()
    {
        auto battery = makeBattery();
        // The life counter is the 8-bit field at bit 56 of 0x20A80, advanced by each broadcast().
        const auto life = [&] { return raw(frameOfKey(battery->broadcast(), 0x20A80).payload(), 56, 8); };
        const quint32 first = life();
        QCOMPARE(life(), first + 1);
        battery->setLifeFrozen(true);
        const quint32 frozen = life();
        QCOMPARE(life(), frozen);
        // Broadcasts while frozen do not advance the counter. After release, the next broadcast
        // still shows the held value and the one after adds one, wrapping at 256.
        for (int i = 0; i < 300; ++i)
            battery->broadcast();
        battery->setLifeFrozen(false);
        QCOMPARE(life(), frozen);
        QCOMPARE(life(), (frozen + 1) & 0xFF);
    }

    void energyAccumulatesAndClears()
    {
        auto battery = makeBattery();
        // 32-bit energy field at bit 56 of 0x20E80. Writing 0 to parameter 0xD2 resets it, and the
        // parameter then reads 0.
        const auto energy = [&] { return raw(frameOfKey(battery->broadcast(), 0x20E80).payload(), 56, 32); };
        const quint32 start = energy();
        QVERIFY2(start > 100000000u, "a lifetime of throughput, in mWh");
        for (int i = 0; i < 600; ++i)
            battery->advance(1000);
        QVERIFY(energy() > start);
        battery->handle(request(0x18F00380u, "d200000000"));
        QVERIFY(energy() < 1000u);
        QCOMPARE(battery->parameter(0xD2), 0u);
    }

    void cycleChargesAndDischarges()
    {
        auto battery = makeBattery();
        QSet<quint32> statuses;
        double lowest = 100;
        double highest = 0;
        // Twelve hours in one-minute steps must show all three statuses. The state of charge (10
        // bits at bit 46, 0.1 % per step) must also go below 20 and above 95.
        for (int minute = 0; minute < 12 * 60; ++minute) {
            battery->advance(60000);
            const QVector<QCanBusFrame> frames = battery->broadcast();
            statuses.insert(raw(frameOfKey(frames, 0x20080).payload(), 56, 2));
            const double soc = decoded(frames, 0x20080, 46, 10, 0.1);
            lowest = std::min(lowest, soc);
            highest = std::max(highest, soc);
        }
        QCOMPARE(statuses, (QSet<quint32>{0, 1, 2}));
        QVERIFY2(lowest < 20 && highest > 95, qPrintable(QString("%1..%2").arg(lowest).arg(highest)));
    }
};

QTEST_GUILESS_MAIN(TestSimulatedBattery)
#include "tst_simulatedbattery.moc"
