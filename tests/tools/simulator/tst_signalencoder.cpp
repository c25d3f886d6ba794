/*
 * Checks the encoder that turns a vector of SignalCount engineering values into the 8-byte payload
 * of one frame key, and the layout table behind it. encode(key, values) is compared as spaced hex
 * against hand-built bytes. rows() and frameKeys() are checked for a one-to-one signal mapping and
 * for the exact set of 26 keys. place() supplies the bit masks used to find overlapping fields.
 * Fields are big-endian: a start bit is the position of the field's least significant bit,
 * numbered byte * 8 + bit, and higher bits continue into earlier bytes, as the rows below show.
 */
#include "SignalEncoder.h"

#include <QSet>
#include <QtTest>

class TestSignalEncoder : public QObject
{
    Q_OBJECT

private slots:
    // Only signals 0..5 are set. Voltage 50.0 at 0.1 per step is raw 500, 0x01F4, in bytes 0-1.
    // Current 0.0 with the -300 offset is (0 + 300) / 0.1 = 3000, 0x0BB8, in bytes 2-3.
    void workedExample()
    {
        QVector<double> values(SignalEncoder::SignalCount, 0.0);
        values[0] = 50.0;
        values[1] = 0.0;
        values[2] = 80.0;
        values[3] = 100.0;
        values[4] = 0.0;
        values[5] = 1;
        QCOMPARE(SignalEncoder::encode(0x20080, values).toHex(' '), QByteArray("01 f4 0b b8 c8 3e 80 01"));
    }

    // Each row sets one signal and expects only that field to be non-zero. For example, fault
    // level 2 in a two-bit field at bit 2 is 2 << 2 = 0x08 in byte 0, and a main relay flag at bit
    // 20 is bit 4 of byte 2, 0x10.
    void layout_data()
    {
        QTest::addColumn<quint32>("key");
        QTest::addColumn<int>("signal");
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("fault level 2 at bit 2")
            << 0x20180u << 7 << 2.0 << QByteArray("08 00 00 00 00 00 00 00");
        QTest::newRow("pack over-voltage level at bit 46")
            << 0x20180u << 22 << 1.0 << QByteArray("00 00 00 00 00 40 00 00");
        QTest::newRow("main relay bit 20") << 0x20480u << 61 << 1.0 << QByteArray("00 00 10 00 00 00 00 00");
        // The -40 offset makes -40 raw 0, and 25 becomes 25 + 40 = 65, 0x41.
        QTest::newRow("lowest temperature -40 is raw 0")
            << 0x20780u << 64 << -40.0 << QByteArray("00 00 00 00 00 00 00 00");
        QTest::newRow("highest temperature 25")
            << 0x20780u << 64 << 25.0 << QByteArray("41 00 00 00 00 00 00 00");
        // Sensor 8 sits alone in byte 7: 30 + 40 = 70, 0x46.
        QTest::newRow("sensor 8 at byte 7")
            << 0x30080u << 113 << 30.0 << QByteArray("00 00 00 00 00 00 00 46");
        // 3.301 at 0.001 per step is 3301, 0x0CE5, in bytes 0-1 of the second cell frame.
        QTest::newRow("cell 5 in the second cell frame")
            << 0x40180u << 118 << 3.301 << QByteArray("0c e5 00 00 00 00 00 00");
        // 0.025 at 0.001 per step is 25, 0x19; with its least significant bit at 56 it lands in
        // byte 7.
        QTest::newRow("cell voltage difference at bit 56")
            << 0x20980u << 73 << 0.025 << QByteArray("00 00 00 00 00 00 00 19");
        // 305419896 is 0x12345678, so a 32-bit field ending at bit 56 fills bytes 4..7.
        QTest::newRow("energy counter 32 bits at bit 56")
            << 0x20E80u << 93 << 305419896.0 << QByteArray("00 00 00 00 12 34 56 78");
        // 1234.567 at 0.001 per step is 1234567, 0x0012D687, filling bytes 0..3 with its low byte
        // in byte 3.
        QTest::newRow("charged Ah 32 bits at bit 24")
            << 0x20C80u << 86 << 1234.567 << QByteArray("00 12 d6 87 00 00 00 00");
        QTest::newRow("clock year minus 2000")
            << 0x20B80u << 79 << 2023.0 << QByteArray("17 00 00 00 00 00 00 00");
        QTest::newRow("last flag of 0x50080")
            << 0x50080u << 177 << 1.0 << QByteArray("00 00 00 80 00 00 00 00");
        // -400 lies below the -300 offset, so the negative raw value is clamped to 0.
        QTest::newRow("current below range clamps to 0")
            << 0x20080u << 1 << -400.0 << QByteArray("00 00 00 00 00 00 00 00");
        // 7000 / 0.1 = 70000 exceeds 65535, so the 16-bit field saturates at 0xFFFF.
        QTest::newRow("voltage above range clamps")
            << 0x20080u << 0 << 7000.0 << QByteArray("ff ff 00 00 00 00 00 00");
        QTest::newRow("hours saturate at 16 bits")
            << 0x21080u << 98 << 700.0 << QByteArray("ff ff 00 00 00 00 00 00");
    }
    void layout()
    {
        QFETCH(quint32, key);
        QFETCH(int, signal);
        QFETCH(double, value);
        QFETCH(QByteArray, bytes);
        QVector<double> values(SignalEncoder::SignalCount, 0.0);
        // Offsets make 0 a non-zero raw value for a few signals; neutral values keep the others at raw 0.
        if (key == 0x20780) {
            values[64] = values[66] = -40;
        } else if (key == 0x30080) {
            for (int i = 106; i < 114; ++i)
                values[i] = -40;
        } else if (key == 0x20080) {
            values[1] = -300;
        } else if (key == 0x20B80) {
            values[79] = 2000;
        }
        // Set last, so a row that tests an offset signal overrides the neutral value chosen above,
        // as the -400 current row does with the -300 default.
        values[signal] = value;
        QCOMPARE(SignalEncoder::encode(key, values).toHex(' '), bytes);
    }

    // A set catches any signal index claimed by two rows. With no duplicates, a set size equal to
    // SignalCount means the rows name that many distinct signals.
    void everySignalHasOneRowAndTheKeysAreTheBroadcastSet()
    {
        QSet<int> seen;
        for (const SignalRow &row : SignalEncoder::rows()) {
            for (int k = 0; k < row.count; ++k) {
                QVERIFY2(!seen.contains(row.firstSignal + k),
                         qPrintable(QString::number(row.firstSignal + k)));
                seen.insert(row.firstSignal + k);
            }
        }
        QCOMPARE(seen.size(), SignalEncoder::SignalCount);
        // Ten fixed keys, plus 0x20A80..0x21180 and 0x40080..0x40780 in steps of 0x100 (eight
        // each), make 26 keys.
        QVector<quint32> expected = {0x20080, 0x20180, 0x20280, 0x20480, 0x20580,
                                     0x20780, 0x20980, 0x30080, 0x50080, 0x60080};
        for (quint32 key = 0x20A80; key <= 0x21180; key += 0x100)
            expected.append(key);
        for (quint32 key = 0x40080; key <= 0x40780; key += 0x100)
            expected.append(key);
        QVector<quint32> keys = SignalEncoder::frameKeys();
        // Both lists are sorted because only the set of keys is checked, not the order frameKeys()
        // returns.
        std::sort(keys.begin(), keys.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(keys, expected);
    }

    void signalsOfOneFrameDoNotOverlap()
    {
        for (const quint32 key : SignalEncoder::frameKeys()) {
            quint64 used = 0;
            for (const SignalRow &row : SignalEncoder::rows()) {
                if (row.key != key)
                    continue;
                for (int k = 0; k < row.count; ++k) {
                    // Placing an all-ones value into an empty word marks the bits the field
                    // covers. Repeated rows step by row.step per signal, and any bit shared with
                    // an earlier field of the same key fails the check and names the later signal.
                    const quint64 bits =
                        SignalEncoder::place(0, 0xFFFFFFFF, row.startBit + k * row.step, row.bits);
                    QVERIFY2((used & bits) == 0, qPrintable(QString::number(row.firstSignal + k)));
                    used |= bits;
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSignalEncoder)
#include "tst_signalencoder.moc"
