#include "can/SignalValues.h"

#include <QtTest>

// Every broadcast signal decoded from frames worked out by hand, byte by
// byte: each row holds a frame of one key and the value of every signal the
// key carries, so a changed scale, offset, length or bit position of any
// one signal changes a value below. Unused bits are filled so that a signal
// moved onto them reads something else.
namespace {

const quint8 Battery = 17;

// Kind-2 values as the catalogue stores them: unsigned, negative ones as
// their two's complement.
QVariant n(qint64 value)
{
    return QVariant::fromValue(quint32(value));
}

// Kind-1 values are stored as float.
QVariant r(float value)
{
    return QVariant::fromValue(value);
}

struct HandFrame
{
    const char *name;
    quint32 key;
    const char *data;
    int firstSignal;
    QVariantList values; // signals firstSignal, firstSignal + 1, ...
};

// clang-format off
const QList<HandFrame> &handFrames()
{
    static const QList<HandFrame> frames = {
        // 0x0214 = 532; 0x0ABE = 2750 (-300); 10-bit 765 = bytes 4 + 5.6-7,
        // 963 = 5.0-5 + 6.4-7, 423 = 6.0-3 + 7.2-7; status 1 in 7.0-1
        {"pack", 0x20080, "02140abebf7c369d", 0,
         {r(53.2f), r(-25.0f), r(76.5f), r(96.3f), r(42.3f), n(1)}},
        // two bits each from bit 0: 01 10 11 00 | 10 01 00 11 | 01 11 10 00 | 11 01 10;
        // from bit 44: 10 01 11 01
        {"fault levels", 0x20180, "39c62de7ff6ff7ff", 6,
         {n(1), n(2), n(3), n(0), n(2), n(1), n(0), n(3), n(1), n(3), n(2), n(0), n(3), n(1), n(2),
          n(2), n(1), n(3), n(1)}},
        // bytes 0, 1; flags from bit 16 (0x4d), 24 (0x56), 32 (0x69), 40 (0x5a)
        {"fault flags", 0x20280, "a73c4d56695a9966", 25,
         {n(167), n(60),
          n(1), n(0), n(1), n(1), n(0), n(0), n(1),
          n(0), n(1), n(1), n(0), n(1), n(0),
          n(1), n(0), n(0), n(1),
          n(0), n(1), n(0), n(1), n(1)}},
        // flags of byte 0 (0x4b), relays from bit 16 (0x56), byte 6
        {"relays", 0x20480, "4ba5563cc35ab40f", 49,
         {n(1), n(1), n(0), n(1), n(0), n(0), n(1), n(0),
          n(0), n(1), n(1), n(0), n(1),
          n(180)}},
        // 0x2b67 = 11111 x 0.01
        {"remaining capacity", 0x20580, "2b67112233445566", 63, {r(111.11f)}},
        // 95 - 40, 11, 30 - 40, 45, 145
        {"temperature extremes", 0x20780, "5f0b1e2d91eeddcc", 64, {n(55), n(11), n(-10), n(45), n(145)}},
        // 0x0d5d = 3421, 7, 0x0c73 = 3187, 19, 0x00ea = 234, all mV
        {"cell extremes", 0x20980, "0d5d070c731300ea", 69,
         {r(3.421f), n(7), r(3.187f), n(19), r(0.234f)}},
        // 0x01f9 = 505 x 0.1, 0x4e1f = 19999 x 0.01, 16, 200, byte 6 unused, life 42
        {"life counter", 0x20A80, "01f94e1f10c8772a", 74, {r(50.5f), r(199.99f), n(16), n(200), n(42)}},
        // 24 + 2000, 6, 15, 9, 31, 45, 0x1234
        {"clock", 0x20B80, "18060f091f2d1234", 79, {n(2024), n(6), n(15), n(9), n(31), n(45), n(4660)}},
        // 0x000f4240 = 1000000 and 0x0001e240 = 123456, x 0.001
        {"32-bit reals", 0x20C80, "000f42400001e240", 86, {r(1000.0f), r(123.456f)}},
        // 23 + 2000, 11, 28, 0x0102
        {"date", 0x20D80, "0017000b001c0102", 88, {n(2023), n(11), n(28), n(258)}},
        // 0x89abcdef, 0x00bc614e
        {"energy", 0x20E80, "89abcdef00bc614e", 92, {n(2309737967u), n(12345678)}},
        // 0x0457, 0x08af, 0x0d05, 0xfffe
        {"warranty counters", 0x20F80, "045708af0d05fffe", 94, {n(1111), n(2223), n(3333), n(65534)}},
        // 12345, 2, 65535, 6666 x 0.01
        {"hours", 0x21080, "30390002ffff1a0a", 98, {r(123.45f), r(0.02f), r(655.35f), r(66.66f)}},
        // 10000, 1234, 99, 33333 x 0.01
        {"more hours", 0x21180, "271004d200638235", 102, {r(100.0f), r(12.34f), r(0.99f), r(333.33f)}},
        // each byte - 40
        {"temperature sensors", 0x30080, "0b2841511eff3764", 106,
         {n(-29), n(0), n(25), n(41), n(-10), n(215), n(15), n(60)}},
        // cell n is 3200 + n mV (0x0c80 + n), four to a frame
        {"cells 1 to 4", 0x40080, "0c810c820c830c84", 114, {r(3.201f), r(3.202f), r(3.203f), r(3.204f)}},
        {"cells 5 to 8", 0x40180, "0c850c860c870c88", 118, {r(3.205f), r(3.206f), r(3.207f), r(3.208f)}},
        {"cells 9 to 12", 0x40280, "0c890c8a0c8b0c8c", 122, {r(3.209f), r(3.210f), r(3.211f), r(3.212f)}},
        {"cells 13 to 16", 0x40380, "0c8d0c8e0c8f0c90", 126, {r(3.213f), r(3.214f), r(3.215f), r(3.216f)}},
        {"cells 17 to 20", 0x40480, "0c910c920c930c94", 130, {r(3.217f), r(3.218f), r(3.219f), r(3.220f)}},
        {"cells 21 to 24", 0x40580, "0c950c960c970c98", 134, {r(3.221f), r(3.222f), r(3.223f), r(3.224f)}},
        {"cells 25 to 28", 0x40680, "0c990c9a0c9b0c9c", 138, {r(3.225f), r(3.226f), r(3.227f), r(3.228f)}},
        {"cells 29 to 32", 0x40780, "0c9d0c9e0c9f0ca0", 142, {r(3.229f), r(3.230f), r(3.231f), r(3.232f)}},
        // bytes 0x4b 0x2d 0x96 0xd2, least significant bit first
        {"flags of 0x50080", 0x50080, "4b2d96d255aa0ff0", 146,
         {n(1), n(1), n(0), n(1), n(0), n(0), n(1), n(0),
          n(1), n(0), n(1), n(1), n(0), n(1), n(0), n(0),
          n(0), n(1), n(1), n(0), n(1), n(0), n(0), n(1),
          n(0), n(1), n(0), n(0), n(1), n(0), n(1), n(1)}},
        // bytes 0xb4 0x69 0x3c 0xe1
        {"flags of 0x60080", 0x60080, "b4693ce112345678", 178,
         {n(0), n(0), n(1), n(0), n(1), n(1), n(0), n(1),
          n(1), n(0), n(0), n(1), n(0), n(1), n(1), n(0),
          n(0), n(0), n(1), n(1), n(1), n(1), n(0), n(0),
          n(1), n(0), n(0), n(0), n(0), n(1), n(1), n(1)}},
    };
    return frames;
}
// clang-format on

// The keys of flags and fault levels again, with bytes repeating 0x55, 0xaa,
// 0x33 and ff 00: a flag or level moved by one, two or eight bits reads its
// neighbour, which differs in one of them.
QVariantList cycle(const QVariantList &pattern, int count)
{
    QVariantList values;
    while (values.size() < count)
        values << pattern.at(values.size() % pattern.size());
    return values;
}

const QList<HandFrame> &patternFrames()
{
    const QVariant o = n(0);
    const QVariant l = n(1);
    static const QList<HandFrame> frames = {
        // two-bit levels at even bits: 01, 10, alternately 11 and 00 (22 and 24
        // sit at bits 46 and 50), 11 in bytes 0, 2, 6 and 00 in 1, 3, 5
        {"fault levels 55", 0x20180, "5555555555555555", 6, cycle({l}, 19)},
        {"fault levels aa", 0x20180, "aaaaaaaaaaaaaaaa", 6, cycle({n(2)}, 19)},
        {"fault levels 33", 0x20180, "3333333333333333", 6, cycle({n(3), o}, 15) + cycle({n(3), o}, 4)},
        {"fault levels ff00", 0x20180, "ff00ff00ff00ff00", 6,
         cycle({n(3)}, 4) + cycle({o}, 4) + cycle({n(3)}, 4) + cycle({o}, 3) + cycle({o}, 2) +
             cycle({n(3)}, 2)},
        // bytes 0 and 1, then flags from bits 16, 24, 32 and 40, each group
        // starting at bit 0 of its byte
        {"fault flags 55", 0x20280, "5555555555555555", 25,
         QVariantList{n(0x55), n(0x55)} + cycle({l, o}, 7) + cycle({l, o}, 6) + cycle({l, o}, 4) +
             cycle({l, o}, 5)},
        {"fault flags aa", 0x20280, "aaaaaaaaaaaaaaaa", 25,
         QVariantList{n(0xaa), n(0xaa)} + cycle({o, l}, 7) + cycle({o, l}, 6) + cycle({o, l}, 4) +
             cycle({o, l}, 5)},
        {"fault flags 33", 0x20280, "3333333333333333", 25,
         QVariantList{n(0x33), n(0x33)} + cycle({l, l, o, o}, 7) + cycle({l, l, o, o}, 6) +
             cycle({l, l, o, o}, 4) + cycle({l, l, o, o}, 5)},
        {"fault flags ff00", 0x20280, "ff00ff00ff00ff00", 25,
         QVariantList{n(0xff), o} + cycle({l}, 7) + cycle({o}, 6) + cycle({l}, 4) + cycle({o}, 5)},
        // flags of byte 0, relays from bit 16, byte 6
        {"relays 55", 0x20480, "5555555555555555", 49,
         cycle({l, o}, 8) + cycle({l, o}, 5) + QVariantList{n(0x55)}},
        {"relays aa", 0x20480, "aaaaaaaaaaaaaaaa", 49,
         cycle({o, l}, 8) + cycle({o, l}, 5) + QVariantList{n(0xaa)}},
        {"relays 33", 0x20480, "3333333333333333", 49,
         cycle({l, l, o, o}, 8) + cycle({l, l, o, o}, 5) + QVariantList{n(0x33)}},
        {"relays ff00", 0x20480, "ff00ff00ff00ff00", 49,
         cycle({l}, 8) + cycle({l}, 5) + QVariantList{n(0xff)}},
        // 32 flags from bit 0
        {"flags of 0x50080 55", 0x50080, "5555555555555555", 146, cycle({l, o}, 32)},
        {"flags of 0x50080 aa", 0x50080, "aaaaaaaaaaaaaaaa", 146, cycle({o, l}, 32)},
        {"flags of 0x50080 33", 0x50080, "3333333333333333", 146, cycle({l, l, o, o}, 32)},
        {"flags of 0x50080 ff00", 0x50080, "ff00ff00ff00ff00", 146,
         cycle({l, l, l, l, l, l, l, l, o, o, o, o, o, o, o, o}, 32)},
        {"flags of 0x60080 55", 0x60080, "5555555555555555", 178, cycle({l, o}, 32)},
        {"flags of 0x60080 aa", 0x60080, "aaaaaaaaaaaaaaaa", 178, cycle({o, l}, 32)},
        {"flags of 0x60080 33", 0x60080, "3333333333333333", 178, cycle({l, l, o, o}, 32)},
        {"flags of 0x60080 ff00", 0x60080, "ff00ff00ff00ff00", 178,
         cycle({l, l, l, l, l, l, l, l, o, o, o, o, o, o, o, o}, 32)},
    };
    return frames;
}

// Every key once more with all bits set: each signal reads its largest raw
// value, so one a bit longer or shorter reads something else.
const QList<HandFrame> &allOnesFrames()
{
    const char *const ones = "ffffffffffffffff";
    const QVariant byte = n(255);
    const QVariant word = n(65535);
    const QVariant cell = r(65.535f);
    const QVariant hours = r(655.35f);
    const QVariant temperature = n(255 - 40);
    static const QList<HandFrame> frames = {
        {"pack, all ones", 0x20080, ones, 0, {r(6553.5f), r(6253.5f), r(102.3f), r(102.3f), r(102.3f), n(3)}},
        {"fault levels, all ones", 0x20180, ones, 6, cycle({n(3)}, 19)},
        {"fault flags, all ones", 0x20280, ones, 25, QVariantList{byte, byte} + cycle({n(1)}, 22)},
        {"relays, all ones", 0x20480, ones, 49, cycle({n(1)}, 13) + QVariantList{byte}},
        {"remaining capacity, all ones", 0x20580, ones, 63, {hours}},
        {"temperature extremes, all ones", 0x20780, ones, 64, {temperature, byte, temperature, byte, byte}},
        {"cell extremes, all ones", 0x20980, ones, 69, {cell, byte, cell, byte, cell}},
        {"life counter, all ones", 0x20A80, ones, 74, {r(6553.5f), hours, byte, byte, byte}},
        {"clock, all ones", 0x20B80, ones, 79, {n(255 + 2000), byte, byte, byte, byte, byte, word}},
        {"32-bit reals, all ones", 0x20C80, ones, 86, {r(4294967.295f), r(4294967.295f)}},
        {"date, all ones", 0x20D80, ones, 88, {n(65535 + 2000), word, word, word}},
        {"energy, all ones", 0x20E80, ones, 92, {n(4294967295u), n(4294967295u)}},
        {"warranty counters, all ones", 0x20F80, ones, 94, cycle({word}, 4)},
        {"hours, all ones", 0x21080, ones, 98, cycle({hours}, 4)},
        {"more hours, all ones", 0x21180, ones, 102, cycle({hours}, 4)},
        {"temperature sensors, all ones", 0x30080, ones, 106, cycle({temperature}, 8)},
        {"cells 1 to 4, all ones", 0x40080, ones, 114, cycle({cell}, 4)},
        {"cells 5 to 8, all ones", 0x40180, ones, 118, cycle({cell}, 4)},
        {"cells 9 to 12, all ones", 0x40280, ones, 122, cycle({cell}, 4)},
        {"cells 13 to 16, all ones", 0x40380, ones, 126, cycle({cell}, 4)},
        {"cells 17 to 20, all ones", 0x40480, ones, 130, cycle({cell}, 4)},
        {"cells 21 to 24, all ones", 0x40580, ones, 134, cycle({cell}, 4)},
        {"cells 25 to 28, all ones", 0x40680, ones, 138, cycle({cell}, 4)},
        {"cells 29 to 32, all ones", 0x40780, ones, 142, cycle({cell}, 4)},
        {"flags of 0x50080, all ones", 0x50080, ones, 146, cycle({n(1)}, 32)},
        {"flags of 0x60080, all ones", 0x60080, ones, 178, cycle({n(1)}, 32)},
    };
    return frames;
}

} // namespace

Q_DECLARE_METATYPE(HandFrame)

class TestSignalCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void framesCoverEveryKeyAndSignal()
    {
        QSet<quint32> keys;
        QSet<int> signalNumbers;
        for (const HandFrame &frame : handFrames()) {
            keys.insert(frame.key);
            for (int i = 0; i < frame.values.size(); ++i)
                signalNumbers.insert(frame.firstSignal + i);
        }
        QCOMPARE(keys.size(), 26);
        QCOMPARE(signalNumbers.size(), 210);
        QCOMPARE(*std::max_element(signalNumbers.cbegin(), signalNumbers.cend()), 209);
    }

    void decodesHandWorkedFrame_data()
    {
        QTest::addColumn<HandFrame>("frame");
        for (const HandFrame &frame : handFrames() + patternFrames() + allOnesFrames())
            QTest::newRow(frame.name) << frame;
    }
    void decodesHandWorkedFrame()
    {
        QFETCH(HandFrame, frame);
        SignalValues values;
        // The key carries exactly the signals of the row.
        const QVector<SignalDescriptor> layout = values.frameLayouts().value(frame.key);
        QCOMPARE(layout.size(), frame.values.size());
        QCOMPARE(layout.first().index, frame.firstSignal);

        values.OnNewCanFrame(ulong(frame.key) << 8 | Battery, QByteArray::fromHex(frame.data), 0);
        for (int i = 0; i < frame.values.size(); ++i) {
            const int signal = frame.firstSignal + i;
            const QVariant actual = values.value(Battery, signal);
            const QVariant &expected = frame.values.at(i);
            const QByteArray where =
                "signal " + QByteArray::number(signal) + " = " + actual.toString().toLatin1();
            QVERIFY2(actual.userType() == expected.userType(), where + " of type " + actual.typeName());
            if (expected.userType() == QMetaType::Float)
                QVERIFY2(qFuzzyCompare(actual.toFloat(), expected.toFloat()), where);
            else
                QVERIFY2(actual == expected, where);
        }
    }
};

QTEST_GUILESS_MAIN(TestSignalCatalogue)
#include "tst_signalcatalogue.moc"
