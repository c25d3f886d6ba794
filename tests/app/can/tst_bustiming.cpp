/*
 * Checks BusTiming's two bit-rate lookups row by row against fixed tables. The register pair and
 * the timing word are looked up separately, so a rate can be listed in one table and fall back in
 * the other. Rates neither table knows (300, 0 and a negative value) show what both lookups fall
 * back to.
 */
#include "can/BusTiming.h"

#include <QtTest>

// Both bus-timing tables, row by row: the register pair of device types 3
// and 4 and the timing word of types 20 and 21 for each bit rate.
class TestBusTiming : public QObject
{
    Q_OBJECT

private slots:
    // The row names say which lookup falls back. The fallback pair is 0x00/0x1C and the fallback
    // word is 0x001C0008, which are exactly what the 300, 0 and -250 rows get. So 500 kbit/s has a
    // listed word but a pair equal to the fallback, and 250 kbit/s has a listed pair but the
    // fallback word.
    void timingForBitRate_data()
    {
        QTest::addColumn<int>("kbit");
        QTest::addColumn<uint>("timing0");
        QTest::addColumn<uint>("timing1");
        QTest::addColumn<uint>("word");
        QTest::newRow("5") << 5 << 0xBFu << 0xFFu << 0x001C01C1u;
        QTest::newRow("10") << 10 << 0x31u << 0x1Cu << 0x001C00E0u;
        QTest::newRow("20") << 20 << 0x18u << 0x1Cu << 0x000160B3u;
        QTest::newRow("40: default word") << 40 << 0x87u << 0xFFu << 0x001C0008u;
        QTest::newRow("50") << 50 << 0x09u << 0x1Cu << 0x001C002Cu;
        QTest::newRow("80: default word") << 80 << 0x83u << 0xFFu << 0x001C0008u;
        QTest::newRow("100") << 100 << 0x04u << 0x1Cu << 0x00160023u;
        QTest::newRow("125") << 125 << 0x03u << 0x1Cu << 0x001C0011u;
        QTest::newRow("200: default word") << 200 << 0x81u << 0xFAu << 0x001C0008u;
        QTest::newRow("250: default word") << 250 << 0x01u << 0x1Cu << 0x001C0008u;
        QTest::newRow("400: default word") << 400 << 0x80u << 0xFAu << 0x001C0008u;
        QTest::newRow("500: default pair") << 500 << 0x00u << 0x1Cu << 0x00060007u;
        QTest::newRow("666: default word") << 666 << 0x80u << 0xB6u << 0x001C0008u;
        QTest::newRow("800") << 800 << 0x00u << 0x16u << 0x00060004u;
        QTest::newRow("1000") << 1000 << 0x00u << 0x14u << 0x00060003u;
        QTest::newRow("300: both defaults") << 300 << 0x00u << 0x1Cu << 0x001C0008u;
        QTest::newRow("0: both defaults") << 0 << 0x00u << 0x1Cu << 0x001C0008u;
        QTest::newRow("-250: both defaults") << -250 << 0x00u << 0x1Cu << 0x001C0008u;
    }
    // Each rate goes through both lookups independently. The pair bytes are cast to uint so
    // QCOMPARE sees the same type as the fetched columns.
    void timingForBitRate()
    {
        QFETCH(int, kbit);
        QFETCH(uint, timing0);
        QFETCH(uint, timing1);
        QFETCH(uint, word);
        const BusTiming::RegisterPair pair = BusTiming::registerPair(kbit);
        QCOMPARE(uint(pair.timing0), timing0);
        QCOMPARE(uint(pair.timing1), timing1);
        QCOMPARE(uint(BusTiming::timingWord(kbit)), word);
    }
};

// Only free functions are called, so no application object or event loop is needed.
QTEST_APPLESS_MAIN(TestBusTiming)
#include "tst_bustiming.moc"
