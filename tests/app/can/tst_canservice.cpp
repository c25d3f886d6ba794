/*
 * Tests CanService over FakeVci: the double answers a request when it sees it transmitted, and
 * feed() hands frames straight to OnNewCanFrame while a request waits. Each test gets a new
 * SignalValues catalogue and a service opened on type 4 at 250 kbit/s, with the parameter
 * catalogue file that initTestCase writes once. A request blocks in a nested wait until an answer
 * matching its own waiter arrives or the time limit passes. Timers set with QTimer::singleShot
 * therefore fire during that wait, to feed frames or start nested requests. Results: 0 success, -1
 * no answer in time, -2 refused before sending or incomplete answer.
 */
#include "FakeVci.h"
#include "LogCapture.h"
#include "can/CanService.h"
#include "can/ResponseWaiter.h"
#include "can/SignalValues.h"
#include "logging/Log.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

using namespace Logging;

namespace {

using Call = std::function<int(CanService &)>;
using Read = std::function<int(CanService &, QByteArray &)>;

// In the expected identifiers this battery appears as 0380 in requests and 8003 in answers; for
// example, battery 4's parameter read goes to 18f10480.
constexpr uchar Slave = 3;

QByteArray hex(const char *text)
{
    // Turns a hex literal into bytes; fromHex skips spaces.
    return QByteArray::fromHex(text);
}

// One part of a parted answer: part number, then its bytes.
QVector<VciFrame> parts(uint32_t id, const QList<int> &numbers)
{
    // Part n carries its number and then seven copies of 'A' + n, so part 1 is 01 followed by
    // seven 'B'. Each part's letter shows which part the read took bytes from.
    QVector<VciFrame> frames;
    for (int n : numbers)
        frames << frame(id, QByteArray(1, char(n)) + QByteArray(7, char('A' + n)));
    return frames;
}

// A 78-byte history event, and its twelve transfer frames.
QByteArray eventRecord(int seed)
{
    // Byte i is seed + i, wrapping at 256, so records with different seeds differ in every byte.
    QByteArray record(78, '\0');
    for (int i = 0; i < record.size(); ++i)
        record[i] = char(seed + i);
    return record;
}

QVector<QByteArray> eventParts(const QByteArray &record)
{
    // Parts 0 to 10 carry 7 record bytes each, 77 in all. Part 11 carries byte 77 and six zero
    // pads, so the 78 bytes fill twelve 8-byte frames.
    QVector<QByteArray> frames;
    for (int part = 0; part < 11; ++part)
        frames << QByteArray(1, char(part)) + record.mid(part * 7, 7);
    frames << QByteArray(1, char(11)) + record.mid(77, 1) + QByteArray(6, '\0');
    return frames;
}

} // namespace

// Registers the types so lambdas and frame vectors can be data-table columns.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Read)
Q_DECLARE_METATYPE(QVector<VciFrame>)

// CanService over a scripted adapter: the double answers a request when it
// sees it transmitted, or the test feeds frames while a request waits.
class TestCanService : public QObject
{
    Q_OBJECT

private:
    FakeVci &mVci = FakeVci::instance();
    // Keeps the catalogue file on disk for the life of the test object.
    QTemporaryDir mDir;
    QString mCatalogue;
    LogCapture mLog;
    std::unique_ptr<SignalValues> mSignals;
    std::unique_ptr<CanService> mService;

    QStringList logLines(int level) const { return mLog.lines(level); }

    // Skips the adapter and the signal catalogue: the frame reaches only the service, at once and
    // with timestamp 0.
    void feed(uint32_t id, const QByteArray &data) { mService->OnNewCanFrame(id, data, 0); }

private slots:
    void initTestCase()
    {
        Logger::instance().setLevel(TraceLevel);
        // Parameter index 4 without offset, 37 with offset 40.
        mCatalogue = mDir.filePath("threshold.cfg");
        QFile file(mCatalogue);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1,0,1,0,14,mV,3550,4,0\n2,6,7,0,14,C,50,37,40\n");
    }

    void init()
    {
        mVci.reset();
        // A new catalogue and service for each test, so no waiter, record or queued command
        // carries over into the next test.
        mSignals = std::make_unique<SignalValues>();
        mService = std::make_unique<CanService>(FakeVci::functions(), mSignals.get());
        QCOMPARE(mService->thresholdSetting().loadSetting(mCatalogue), 0);
        QCOMPARE(mService->initService(4, 0, true, 0, 250), 0);
        QVERIFY(mService->isOpened());
        mLog.clear();
    }
    void cleanup()
    {
        // The service goes first because it holds a pointer to the catalogue.
        mService.reset();
        mSignals.reset();
    }

    void waiterMatching_data()
    {
        // A first byte of 0 accepts any data, even none, and then the second byte is not checked
        // either. Otherwise the first byte must match, and a second byte other than 0xFF must
        // match too. A byte that is needed but missing never matches.
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("matches");
        QTest::newRow("any data, even none") << 0 << 0x01 << 0x18E08003u << QByteArray() << true;
        QTest::newRow("other identifier") << 0 << 0xFF << 0x18E08004u << hex("01") << false;
        QTest::newRow("first byte") << 0x06 << 0xFF << 0x18E08003u << hex("06") << true;
        QTest::newRow("first byte differs") << 0x06 << 0xFF << 0x18E08003u << hex("05") << false;
        QTest::newRow("first byte missing") << 0x06 << 0xFF << 0x18E08003u << QByteArray() << false;
        QTest::newRow("both bytes") << 0x25 << 0x01 << 0x18E08003u << hex("2501") << true;
        QTest::newRow("second differs") << 0x25 << 0x01 << 0x18E08003u << hex("2500") << false;
        QTest::newRow("second missing") << 0x25 << 0x01 << 0x18E08003u << hex("25") << false;
    }
    void waiterMatching()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(quint32, id);
        QFETCH(QByteArray, data);
        QFETCH(bool, matches);
        const ResponseWaiter waiter{0x18E08003, quint8(first), quint8(second), 1};
        QCOMPARE(waiter.matches(id, data), matches);
    }

    void failedOpenIsReported()
    {
        mService->closeService();
        QVERIFY(!mService->isOpened());
        // Open returns 0 once, so initService fails and logs a warning.
        mVci.script("OpenDevice", {0});
        QCOMPARE(mService->initService(4, 0, true, 0, 250), -1);
        QVERIFY(!mService->isOpened());
        QCOMPARE(logLines(WarnLevel).last(), "CanService::initService: failed to open can device.");
    }

    void closingTakesEveryBatteryOffline()
    {
        // A broadcast frame makes entry 5 of battery 3 read 1. Closing the service must set it to
        // 3.
        mSignals->OnNewCanFrame(0x02008003, hex("01f40bb8c83e8001"), 0);
        QCOMPARE(mSignals->value(Slave, 5).toInt(), 1);
        mService->closeService();
        QCOMPARE(mSignals->value(Slave, 5).toInt(), 3);
    }

    // Each request's frames, the answer the double gives and the result.
    void requests_data()
    {
        // Each row gives the request, the frames expected on the bus and the answer registered for
        // the last frame's identifier.
        QTest::addColumn<Call>("call");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QVector<VciFrame>>("answer");
        QTest::addColumn<int>("result");
        const QDateTime leapDay(QDate(2024, 2, 29), QTime(13, 14, 15));
        QTest::newRow("relay on, no answer awaited")
            << Call([](CanService &s) { return s.sendRelayControl(Slave, 2, true); })
            << QStringList{"18100380: 02 01 00 00 00 00 00 00"} << QVector<VciFrame>() << 0;
        // Value 25 plus offset 40 is sent as 0x41 in the last of four value bytes after the index
        // 0x25 (37). In the answer, 01 after the index means accepted.
        QTest::newRow("write parameter with offset 40")
            << Call([](CanService &s) { return s.writeParameter(Slave, 37, 25); })
            << QStringList{"18f00380: 25 00 00 00 41"} << QVector<VciFrame>{frame(0x18F08003, hex("2501"))}
            << 0;
        QTest::newRow("write parameter, index not in the catalogue")
            << Call([](CanService &s) { return s.writeParameter(Slave, 200, 7); })
            << QStringList{"18f00380: c8 00 00 00 00"} << QVector<VciFrame>{frame(0x18F08003, hex("c801"))}
            << 0;
        // 3600 goes out big-endian as 0e 10. The 00 after the index in the answer means refused.
        QTest::newRow("write parameter refused")
            << Call([](CanService &s) { return s.writeParameter(Slave, 4, 3600); })
            << QStringList{"18f00380: 04 00 00 0e 10"} << QVector<VciFrame>{frame(0x18F08003, hex("0400"))}
            << int(CanService::Refused);
        // -41 + 40 = -1 is below zero on the bus, so nothing is sent.
        QTest::newRow("write parameter, bus value below zero")
            << Call([](CanService &s) { return s.writeParameter(Slave, 37, -41); }) << QStringList()
            << QVector<VciFrame>() << int(CanService::OutOfRange);
        QTest::newRow("clear history energy")
            << Call([](CanService &s) { return s.clearHistoryEnergy(Slave); })
            << QStringList{"18f00380: d2 00 00 00 00"} << QVector<VciFrame>{frame(0x18F08003, hex("d201"))}
            << 0;
        // The write goes to identifier 0 with the new number as its data. Only an answer from the
        // new number 5 completes it; one from the old number is ignored, giving -1.
        QTest::newRow("device id 5, answered from the new address")
            << Call([](CanService &s) { return s.writeDeviceId(5); }) << QStringList{"00000000: 05"}
            << QVector<VciFrame>{frame(0x18008005, hex("01"))} << 0;
        QTest::newRow("device id 5, answer from the old address")
            << Call([](CanService &s) { return s.writeDeviceId(5); }) << QStringList{"00000000: 05"}
            << QVector<VciFrame>{frame(0x18008003, hex("01"))} << -1;
        // The clock is sent as year less 2000, month, day, hours, minutes and seconds, one byte
        // each.
        QTest::newRow("device time") << Call([leapDay](CanService &s) {
            return s.writeDeviceTime(Slave, leapDay);
        }) << QStringList{"18830380: 18 02 1d 0d 0e 0f"}
                                     << QVector<VciFrame>{frame(0x18838003, hex("01"))} << 0;
        // An 8-byte code is padded with zeros across six parts of six bytes, each part led by its
        // number.
        QTest::newRow("battery code, shorter than 32 bytes")
            << Call([](CanService &s) { return s.writeBatteryCode(Slave, "ABCDEFGH"); })
            << QStringList{"18a00380: 01 41 42 43 44 45 46", "18a00380: 02 47 48 00 00 00 00",
                           "18a00380: 03 00 00 00 00 00 00", "18a00380: 04 00 00 00 00 00 00",
                           "18a00380: 05 00 00 00 00 00 00", "18a00380: 06 00 00 00 00 00 00"}
            << QVector<VciFrame>{frame(0x18A08003, hex("01"))} << 0;
        QTest::newRow("model code of 36 bytes: part 6 carries bytes 30 to 35")
            << Call([](CanService &s) { return s.writeModelCode(Slave, QByteArray(30, 'x') + "abcdef"); })
            << QStringList{"18a10380: 01 78 78 78 78 78 78", "18a10380: 02 78 78 78 78 78 78",
                           "18a10380: 03 78 78 78 78 78 78", "18a10380: 04 78 78 78 78 78 78",
                           "18a10380: 05 78 78 78 78 78 78", "18a10380: 06 61 62 63 64 65 66"}
            << QVector<VciFrame>{frame(0x18A18003, hex("01"))} << 0;
        // Starting a transfer awaits no answer, so it succeeds without one.
        QTest::newRow("start event transfer")
            << Call([](CanService &s) { return s.startEventTransfer(Slave); })
            << QStringList{"18450380: 01 01"} << QVector<VciFrame>() << 0;
        QTest::newRow("stop event transfer")
            << Call([](CanService &s) { return s.stopEventTransfer(Slave); })
            << QStringList{"18450380: 01 02"} << QVector<VciFrame>{frame(0x18458003, hex("ff"))} << 0;
        // Clearing events does await an answer, so without one it returns -1.
        QTest::newRow("clear events, no answer")
            << Call([](CanService &s) { return s.clearEvents(Slave); }) << QStringList{"18460380: 01 01"}
            << QVector<VciFrame>() << -1;
        QTest::newRow("clear events")
            << Call([](CanService &s) { return s.clearEvents(Slave); }) << QStringList{"18460380: 01 01"}
            << QVector<VciFrame>{frame(0x18468003, hex("01"))} << 0;
    }
    void requests()
    {
        QFETCH(Call, call);
        QFETCH(QStringList, sent);
        QFETCH(QVector<VciFrame>, answer);
        QFETCH(int, result);
        // The request identifier is the first eight hex digits of the last expected frame, for
        // example 18f00380.
        if (!answer.isEmpty())
            mVci.answer(sent.last().left(8).toUInt(nullptr, 16), answer);
        QCOMPARE(call(*mService), result);
        // Retried, so frames still queued for sending when the call returns have time to go out.
        QTRY_COMPARE(mVci.transmitted(), sent);
    }

    void parameterReadStoresValueLessOffset_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("value");
        // The answer is the index and then a big-endian value, stored less the offset: 0x41 = 65 -
        // 40 = 25, 0x14 = 20 - 40 = -20, and 0x0df2 = 3570 with no offset.
        QTest::newRow("offset 40") << 37 << hex("2500000041") << 25;
        QTest::newRow("offset 40, below it") << 37 << hex("2500000014") << -20;
        QTest::newRow("no offset") << 4 << hex("0400000df2") << 3570;
    }
    void parameterReadStoresValueLessOffset()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, answer);
        QFETCH(int, value);
        mVci.answer(0x18F10380, {frame(0x18F18003, answer)});
        int read = 0;
        QCOMPARE(mService->readParameter(Slave, uchar(index), read), 0);
        QCOMPARE(read, value);
        // The read request is the index byte alone.
        QCOMPARE(mVci.transmitted(),
                 QStringList{QStringLiteral("18f10380: %1").arg(index, 2, 16, QChar('0'))});
        // Both directions are traced in the log at debug level.
        const QStringList debug = logLines(DebugLevel);
        QCOMPARE(debug.size(), 2);
        // A trace line is a time stamp hh:mm:ss:zzz, then Send or Recv, the identifier in eight
        // hex digits and the data bytes separated by spaces.
        QVERIFY(QRegularExpression(R"(^\d\d:\d\d:\d\d:\d{3} Send: id: 0x18f10380; data: [0-9a-f]{2}\.$)")
                    .match(debug.at(0))
                    .hasMatch());
        QVERIFY(debug.at(1).endsWith(
            QStringLiteral(" Recv: id: 0x18f18003; data: %1.").arg(QString::fromLatin1(answer.toHex(' ')))));
    }

    void parameterReadRefusals()
    {
        int value = 99;
        // Index 200 is not in the catalogue and battery 28 is too large. Both fail with -2 before
        // anything is sent, and value stays 99.
        QCOMPARE(mService->readParameter(Slave, 200, value), -2); // not in the catalogue
        QCOMPARE(mService->readParameter(28, 4, value), -2);
        QCOMPARE(value, 99);
        QVERIFY(mVci.transmitted().isEmpty());
        // A valid request without an answer gives -1 and also leaves the value alone.
        QCOMPARE(mService->readParameter(Slave, 4, value), -1);
        QCOMPARE(value, 99);
    }

    void readsOfClockAndEventCount()
    {
        // The clock answer starts with 01 before its six clock bytes. Further down, the event
        // count comes as four bytes big-endian: 0x12c = 300.
        mVci.answer(0x18E00380, {frame(0x18E08003, hex("0118021d0d0e0f"))});
        QDateTime time;
        QCOMPARE(mService->readDeviceTime(Slave, time), 0);
        QCOMPARE(time, QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15)));
        mVci.answer(0x18440380, {frame(0x18448003, hex("0000012c"))});
        quint32 count = 0;
        QCOMPARE(mService->readEventCount(Slave, count), 0);
        QCOMPARE(count, 300u);
        QCOMPARE(mVci.transmitted(), (QStringList{"18e00380: 01 10", "18440380: 01"}));
        // Battery 28 is refused with -2 by both reads without sending.
        QCOMPARE(mService->readDeviceTime(28, time), -2);
        QCOMPARE(mService->readEventCount(28, count), -2);
    }

    // Texts that come in parts: every part must arrive, the last one ends
    // the wait, and what lies beyond the field is dropped.
    void partedReads_data()
    {
        // Battery and model codes take six bytes from each of parts 1 to 6, and from part 6 only
        // two, giving 32. The firmware version takes seven from each of parts 1 to 3, and from
        // part 3 only one, giving 15. A lost middle part gives -2 once the last part ends the
        // wait. A lost last part leaves the wait to run out at -1. Part numbers beyond the field,
        // such as 9, are ignored.
        QTest::addColumn<Read>("read");
        QTest::addColumn<quint32>("answerId");
        QTest::addColumn<QList<int>>("partsSent");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("text");
        const Read battery = [](CanService &s, QByteArray &b) { return s.readBatteryCode(Slave, b); };
        const Read model = [](CanService &s, QByteArray &b) { return s.readModelCode(Slave, b); };
        const Read firmware = [](CanService &s, QByteArray &b) { return s.readFirmwareVersion(Slave, b); };
        const QByteArray code = "BBBBBBCCCCCCDDDDDDEEEEEEFFFFFFGG";
        QTest::newRow("battery code") << battery << 0x18E48003u << QList<int>{1, 2, 3, 4, 5, 6} << 0 << code;
        QTest::newRow("battery code, part 3 lost")
            << battery << 0x18E48003u << QList<int>{1, 2, 4, 5, 6} << -2 << QByteArray();
        QTest::newRow("battery code, part 6 lost")
            << battery << 0x18E48003u << QList<int>{1, 2, 3, 4, 5} << -1 << QByteArray();
        QTest::newRow("model code, parts out of order")
            << model << 0x18E58003u << QList<int>{2, 1, 4, 3, 5, 6} << 0 << code;
        QTest::newRow("firmware version")
            << firmware << 0x18E18003u << QList<int>{1, 2, 3} << 0 << QByteArray("BBBBBBBCCCCCCCD");
        QTest::newRow("firmware version, part 9 ignored, part 1 lost")
            << firmware << 0x18E18003u << QList<int>{9, 2, 3} << -2 << QByteArray();
    }
    void partedReads()
    {
        QFETCH(Read, read);
        QFETCH(quint32, answerId);
        QFETCH(QList<int>, partsSent);
        QFETCH(int, result);
        QFETCH(QByteArray, text);
        // Derives the request identifier from the answer's: 0x18E48003 - 0x8003 + 0x0380 =
        // 0x18E40380.
        mVci.answer(answerId - 0x8003 + 0x0380, parts(answerId, partsSent));
        QByteArray bytes;
        QCOMPARE(read(*mService, bytes), result);
        QCOMPARE(bytes, text);
        // These read requests carry no data, hence nothing after the colon.
        QCOMPARE(mVci.transmitted(), QStringList{QString::number(answerId - 0x8003 + 0x0380, 16) + ": "});
    }

    // Parts are collected per request. The second read misses part 3 and fails with -2 instead of
    // reusing part 3 from the first.
    void partsOfAnEarlierReadDoNotCount()
    {
        mVci.answer(0x18E40380, parts(0x18E48003, {1, 2, 3, 4, 5, 6}));
        QByteArray bytes;
        QCOMPARE(mService->readBatteryCode(Slave, bytes), 0);
        mVci.answer(0x18E40380, parts(0x18E48003, {1, 2, 4, 5, 6}));
        QCOMPARE(mService->readBatteryCode(Slave, bytes), -2);
    }

    // Answers that match a request but are too short (or impossible) end it
    // as incomplete and change nothing kept from an earlier good answer; a
    // remote frame is no answer at all.
    void shortAnswersAreIncomplete_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<quint32>("requestId");
        QTest::addColumn<QVector<VciFrame>>("answer");
        QTest::addColumn<int>("result");
        // Each lambda returns 99 if a failed read still changed its output, so a row's expected
        // result also proves that nothing was overwritten.
        const Call parameter = [](CanService &s) {
            int value = 1234;
            const int result = s.readParameter(Slave, 4, value);
            return result == 0 || value == 1234 ? result : 99;
        };
        const Call clock = [](CanService &s) {
            QDateTime time(QDate(2001, 1, 1), QTime(1, 1, 1));
            const int result = s.readDeviceTime(Slave, time);
            return result == 0 || time == QDateTime(QDate(2001, 1, 1), QTime(1, 1, 1)) ? result : 99;
        };
        const Call count = [](CanService &s) {
            quint32 n = 77;
            const int result = s.readEventCount(Slave, n);
            return result == 0 || n == 77 ? result : 99;
        };
        const auto parted = [](std::function<int(CanService &, QByteArray &)> read) {
            return Call([read](CanService &s) {
                QByteArray bytes("kept");
                const int result = read(s, bytes);
                return result == 0 || bytes == "kept" ? result : 99;
            });
        };
        const Call battery = parted([](CanService &s, QByteArray &b) { return s.readBatteryCode(Slave, b); });
        const Call firmware =
            parted([](CanService &s, QByteArray &b) { return s.readFirmwareVersion(Slave, b); });
        VciFrame remote = frame(0x18F18003, hex("0400000df2"));
        remote.remote = 1;
        using Frames = QVector<VciFrame>;
        // A parameter answer needs five bytes, so one to four are incomplete; even the index byte
        // alone matches the waiter.
        for (int length = 1; length <= 4; ++length)
            QTest::addRow("parameter, %d bytes", length)
                << parameter << 0x18F10380u << Frames{frame(0x18F18003, hex("0400000df2").left(length))}
                << -2;
        // A remote frame never releases the wait, so the read runs to its limit and returns -1.
        QTest::newRow("parameter, remote frame") << parameter << 0x18F10380u << Frames{remote} << -1;
        QTest::newRow("event count, 2 bytes")
            << count << 0x18440380u << Frames{frame(0x18448003, hex("0007"))} << -2;
        QTest::newRow("event count, empty") << count << 0x18440380u << Frames{frame(0x18448003, {})} << -2;
        QTest::newRow("clock, empty") << clock << 0x18E00380u << Frames{frame(0x18E08003, {})} << -2;
        QTest::newRow("clock, 6 bytes")
            << clock << 0x18E00380u << Frames{frame(0x18E08003, hex("0118021d0d0e"))} << -2;
        // Values that fit in a byte but cannot be a clock are refused like short answers.
        QTest::newRow("clock, month 13")
            << clock << 0x18E00380u << Frames{frame(0x18E08003, hex("01180d1d0d0e0f"))} << -2;
        QTest::newRow("clock, day 40")
            << clock << 0x18E00380u << Frames{frame(0x18E08003, hex("011802280d0e0f"))} << -2;
        QTest::newRow("clock, hour 25")
            << clock << 0x18E00380u << Frames{frame(0x18E08003, hex("0118021d190e0f"))} << -2;
        Frames shortMiddle = parts(0x18E48003, {1, 3, 4, 5, 6});
        // Part 2 brings three text bytes instead of six.
        shortMiddle.insert(1, frame(0x18E48003, hex("02414243")));
        QTest::newRow("battery code, part 2 short") << battery << 0x18E40380u << shortMiddle << -2;
        Frames shortLast = parts(0x18E48003, {1, 2, 3, 4, 5});
        shortLast << frame(0x18E48003, hex("0641"));
        QTest::newRow("battery code, part 6 short") << battery << 0x18E40380u << shortLast << -2;
        // Part 3 of the firmware version needs only one byte (7 + 7 + 1 = 15). Without it the
        // answer is incomplete; with just that byte it is complete.
        QTest::newRow("firmware, part 3 without its byte")
            << firmware << 0x18E10380u << (parts(0x18E18003, {1, 2}) << frame(0x18E18003, hex("03"))) << -2;
        QTest::newRow("firmware, part 3 with only the byte that fits")
            << firmware << 0x18E10380u << (parts(0x18E18003, {1, 2}) << frame(0x18E18003, hex("0344"))) << 0;
    }
    void shortAnswersAreIncomplete()
    {
        QFETCH(Call, call);
        QFETCH(quint32, requestId);
        QFETCH(QVector<VciFrame>, answer);
        QFETCH(int, result);
        mVci.answer(requestId, answer);
        QCOMPARE(call(*mService), result);
    }

    // The kept values are those of the last complete answer.
    void shortAnswerKeepsTheLastGoodValue()
    {
        // Answers registered for one identifier are handed out one per transmission: first the
        // full one, then the short one.
        mVci.answer(0x18F10380, {frame(0x18F18003, hex("0400000df2"))});
        mVci.answer(0x18F10380, {frame(0x18F18003, hex("0400000d"))});
        int value = 0;
        QCOMPARE(mService->readParameter(Slave, 4, value), 0);
        QCOMPARE(mService->readParameter(Slave, 4, value), -2);
        // The short second answer leaves the stored 3570 from the first.
        QCOMPARE(mService->slaveRecord(Slave).parameterValues[0], 3570);
        mVci.answer(0x18E00380, {frame(0x18E08003, hex("0118021d0d0e0f"))});
        mVci.answer(0x18E00380, {frame(0x18E08003, hex("0118021d190e0f"))});
        QDateTime time;
        QCOMPARE(mService->readDeviceTime(Slave, time), 0);
        QCOMPARE(mService->readDeviceTime(Slave, time), -2);
        QCOMPARE(mService->slaveRecord(Slave).deviceTime, QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15)));
    }

    // Only the answers the service handles are traced in the log, not every
    // identifier between the first and the last of them.
    void receiveTraceOnlyForHandledAnswers_data()
    {
        // Only these exact answer identifiers are traced. Identifiers between them, such as the
        // clock write answer, are not.
        QTest::addColumn<quint32>("id");
        QTest::addColumn<bool>("traced");
        QTest::newRow("event count") << 0x18448003u << true;
        QTest::newRow("event part") << 0x18458003u << true;
        QTest::newRow("device time") << 0x18E08003u << true;
        QTest::newRow("firmware version") << 0x18E18003u << true;
        QTest::newRow("battery code") << 0x18E48003u << true;
        QTest::newRow("model code") << 0x18E58003u << true;
        QTest::newRow("parameter value") << 0x18F18003u << true;
        QTest::newRow("clock write answer, inside the range") << 0x18838003u << false;
        QTest::newRow("between two handled answers") << 0x18E28003u << false;
        QTest::newRow("after the last") << 0x18F28003u << false;
        QTest::newRow("boot version answer") << 0x01A58003u << false;
        QTest::newRow("broadcast") << 0x02008003u << false;
    }
    void receiveTraceOnlyForHandledAnswers()
    {
        QFETCH(quint32, id);
        QFETCH(bool, traced);
        feed(id, hex("0401020304050607"));
        const QString trace = QStringLiteral(" Recv: id: 0x%1; data: 04 01 02 03 04 05 06 07. ")
                                  .arg(id, 8, 16, QLatin1Char('0'));
        const QStringList lines = mLog.messages();
        const bool found = std::any_of(lines.cbegin(), lines.cend(),
                                       [&trace](const QString &l) { return l.endsWith(trace); });
        QCOMPARE(found, traced);
        // A traced frame logs nothing else, and an untraced one logs nothing at all.
        QCOMPARE(lines.size(), traced ? 1 : 0);
    }

    void sendTimerRunsOnlyWhileCommandsWait()
    {
        QVERIFY(!mService->isSendTimerActive());
        // The boot version query is a queued command. The timer runs while it is queued and stops
        // once the answer has emptied the queue.
        mVci.answer(0x01A50380, {frame(0x01A58003, hex("aa0102030405"))});
        mService->checkBootVersion(Slave, hex("0102030405"));
        QVERIFY(mService->isSendTimerActive());
        QTRY_VERIFY(!mService->isSendTimerActive());
        QCOMPARE(mVci.transmitted().size(), 1);
    }

    // A clock round waits about a second for a silent battery; a tick that
    // comes meanwhile is skipped, not nested inside the round.
    void clockTickSkippedWhileARoundWaits()
    {
        // Reconnect marks the battery as one whose clock must be set.
        mService->OnDeviceReconnect(Slave);
        int sentDuringRound = -1;
        // A second tick comes during the first round's wait and must send nothing.
        QTimer::singleShot(200, this, [this] { mService->OnUpdateRTCDevs(); });
        QTimer::singleShot(400, this, [&] { sentDuringRound = mVci.transmitted().size(); });
        // Blocks for the round's wait of about a second, since no answer is registered.
        mService->OnUpdateRTCDevs();
        QCOMPARE(sentDuringRound, 1);
        QCOMPARE(mVci.transmitted().size(), 1);
        QVERIFY(mVci.transmitted().first().startsWith("18830380: "));
    }

    // With the bus closed a clock round neither sends nor waits; the
    // battery's clock is set once the bus is open again.
    void clockWaitsForAnOpenBus()
    {
        mService->closeService();
        mService->OnDeviceReconnect(Slave);
        bool waited = false;
        // A zero timer can only fire if the event loop runs, so waited stays false when the round
        // returns without waiting.
        QTimer::singleShot(0, this, [&waited] { waited = true; });
        mService->OnUpdateRTCDevs();
        QVERIFY(!waited);
        QVERIFY(mVci.transmitted().isEmpty());

        QCOMPARE(mService->initService(4, 0, true, 0, 250), 0);
        // Once the bus is open again, the clock timer sends the pending clock within three
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(mVci.transmitted().size(), 1, 3000);
        QVERIFY(mVci.transmitted().first().startsWith("18830380: "));
    }

    void largeSlaveNumberOnlyLogged()
    {
        // Battery 28 is too large. A parameter answer and an event part from it are only logged at
        // debug level.
        feed(0x18F1801C, hex("0400000df2"));
        feed(0x1845801C, hex("00"));
        QCOMPARE(logLines(DebugLevel),
                 (QStringList{"CanService::processCanFrame: recv too large slave number: 28",
                              "CanService::processCanFrame: recv too large slave number: 28"}));
        QVERIFY(logLines(InfoLevel).isEmpty() && logLines(WarnLevel).isEmpty());
    }

    // A request made while another waits (here from a timer) nests inside
    // it; each one is released only by an answer for its own waiter.
    void sameAnswerReleasesOneWaiterAtATime_data()
    {
        QTest::addColumn<int>("answers");
        QTest::addColumn<int>("outer");
        QTest::addColumn<int>("inner");
        // The outer write starts directly, and the inner one starts from a timer at 100 ms inside
        // the outer wait. Answers are fed at 300 and 600 ms. The first answer goes to the outer
        // waiter even though the inner one is waiting at that moment. The outer call still returns
        // only after the inner wait ends.
        QTest::newRow("no answer: neither") << 0 << -1 << -1;
        QTest::newRow("one answer: the first waiter only") << 1 << 0 << -1;
        QTest::newRow("two answers: both") << 2 << 0 << 0;
    }
    void sameAnswerReleasesOneWaiterAtATime()
    {
        QFETCH(int, answers);
        QFETCH(int, outer);
        QFETCH(int, inner);
        const QDateTime now = QDateTime::currentDateTime();
        int innerResult = 1;
        QTimer::singleShot(100, this, [&] { innerResult = mService->writeDeviceTime(Slave, now); });
        for (int i = 0; i < answers; ++i)
            QTimer::singleShot(300 + 300 * i, this, [this] { feed(0x18838003, hex("01")); });
        QCOMPARE(mService->writeDeviceTime(Slave, now), outer);
        QCOMPARE(innerResult, inner);
    }

    // A wait ends as soon as its own answer arrives; other frames, a
    // request nested inside it and an answer after the limit change nothing
    // of what it returns.
    void answerReleasesOnlyItsOwnWait_data()
    {
        QTest::addColumn<bool>("outerAnswered");
        QTest::addColumn<bool>("innerAnswered");
        QTest::newRow("outer's answer during the nested wait") << true << false;
        QTest::newRow("inner's answer only") << false << true;
        QTest::newRow("both") << true << true;
        QTest::newRow("neither") << false << false;
    }
    void answerReleasesOnlyItsOwnWait()
    {
        QFETCH(bool, outerAnswered);
        QFETCH(bool, innerAnswered);
        int innerResult = 1;
        bool innerDoneFirst = false;
        QTimer::singleShot(100, this, [&] {
            innerResult = mService->writeDeviceTime(Slave, QDateTime::currentDateTime());
            innerDoneFirst = true;
        });
        // At 300 ms, while the nested write waits, frames are fed that release nothing, then each
        // request's own answer if its row asks for it.
        QTimer::singleShot(300, this, [&] {
            // Another battery's answer and another index release nothing.
            feed(0x18F18004, hex("0400000df2"));
            feed(0x18F18003, hex("2500000041"));
            if (outerAnswered)
                feed(0x18F18003, hex("0400000df2"));
            if (innerAnswered)
                feed(0x18838003, hex("01"));
        });
        int value = 0;
        QCOMPARE(mService->readParameter(Slave, 4, value), outerAnswered ? 0 : -1);
        // The nested request always finishes first, because it runs inside the outer wait.
        QVERIFY(innerDoneFirst);
        QCOMPARE(innerResult, innerAnswered ? 0 : -1);
        // value changes only through the outer request's own answer.
        QCOMPARE(value, outerAnswered ? 3570 : 0);
    }

    // All requests go out before the one wait; each battery's result is
    // its own, a silent one ends with -1 after the usual limit.
    void parameterRequestsToSeveralBatteries()
    {
        // Batteries 5 and 3 answer, 4 stays silent, and 28 is refused before sending.
        QTimer::singleShot(100, this, [this] {
            feed(0x18F18005, hex("0400000001"));
            feed(0x18F18003, hex("0400000002"));
        });
        QVector<int> values;
        // Results come back in the order the batteries were given.
        QCOMPARE(mService->readParameters({3, 4, 5, 28}, 4, values), QVector<int>({0, -1, 0, -2}));
        QCOMPARE(values.at(0), 2);
        QCOMPARE(values.at(2), 1);
        QCOMPARE(mVci.transmitted(), QStringList({"18f10380: 04", "18f10480: 04", "18f10580: 04"}));
        mVci.answer(0x18F00480, {frame(0x18F08004, hex("2501"))});
        // -12 + 40 = 28, sent as 0x1c to both batteries. Only battery 4 answers, so battery 3 gets
        // -1.
        QCOMPARE(mService->writeParameters({3, 4}, 37, -12), QVector<int>({-1, 0}));
        QCOMPARE(mVci.transmitted().mid(3),
                 QStringList({"18f00380: 25 00 00 00 1c", "18f00480: 25 00 00 00 1c"}));
    }

    // An answer after the limit is stored but releases no later request.
    void lateAnswerReleasesNothing()
    {
        int value = 0;
        // The first read times out, and the answer fed after it is still stored in the record.
        QCOMPARE(mService->readParameter(Slave, 4, value), -1);
        feed(0x18F18003, hex("0400000df2"));
        QCOMPARE(mService->slaveRecord(Slave).parameterValues[0], 3570);
        // An answer for index 37 fed during a read of index 4 does not release it, so that read
        // also ends at -1.
        QTimer::singleShot(200, this, [this] { feed(0x18F18003, hex("2500000041")); });
        QCOMPARE(mService->readParameter(Slave, 4, value), -1);
        QCOMPARE(value, 0);
        // Registered for the next transmission of a read request; its first byte 0x25 matches
        // index 37.
        mVci.answer(0x18F10380, {frame(0x18F18003, hex("2500000041"))});
        QCOMPARE(mService->readParameter(Slave, 37, value), 0);
        QCOMPARE(value, 25);
    }

    void historyPartsMakeRecords()
    {
        QSignalSpy spy(mService.get(), &CanService::newData);
        const QByteArray first = eventRecord(1);
        const QByteArray second = eventRecord(100);
        const QVector<QByteArray> late = eventParts(eventRecord(50));

        // Parts before any part 0 since the transfer began are dropped.
        QCOMPARE(mService->startEventTransfer(Slave), 0);
        // Parts 1 to 11 of another event arrive before any part 0 and are dropped.
        for (int part = 1; part < 12; ++part)
            feed(0x18458003, late.at(part));
        for (const QByteArray &part : eventParts(first))
            feed(0x18458003, part);
        // So are those of an event whose part 0 was lost after a complete one.
        for (int part = 1; part < 12; ++part)
            feed(0x18458003, late.at(part));
        // Part number 12 does not exist and is ignored.
        feed(0x18458003, hex("0c01020304050607")); // no such part
        for (const QByteArray &part : eventParts(second))
            feed(0x18458003, part);

        // Only the two complete records are passed on, each with its battery number.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).value<uchar>(), Slave);
        QCOMPARE(spy.at(0).at(1).toByteArray(), first);
        QCOMPARE(spy.at(1).at(1).toByteArray(), second);
        QCOMPARE(mService->slaveRecord(Slave).eventBuffers.size(), 2);

        // A new transfer starts from an empty list.
        QCOMPARE(mService->startEventTransfer(Slave), 0);
        QVERIFY(mService->slaveRecord(Slave).eventBuffers.isEmpty());
        // A lone part 11 after the restart passes nothing on, because the list was cleared and no
        // part 0 began a record.
        feed(0x18458003, late.at(11));
        QCOMPARE(spy.count(), 2);
    }

    // Only records whose twelve parts all arrived are passed on.
    void incompleteHistoryRecordsAreNotPassedOn_data()
    {
        // Part numbers fed; -1 an empty part-0 frame, -11 part 11 as two bytes.
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<int>("shortPart"); // this part arrives with 3 data bytes
        QTest::addColumn<bool>("passedOn");
        QTest::addColumn<int>("dropLines"); // one log line per record thrown away
        // An empty part-0 frame carries no part number and is skipped. Part 0 again midway drops
        // the first record and starts another that cannot complete, hence two drop lines. Part 11
        // needs only its number and its one record byte.
        QTest::newRow("all twelve") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << -1 << true << 0;
        QTest::newRow("out of order before part 11")
            << QList<int>{0, 2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 11} << -1 << true << 0;
        QTest::newRow("part 5 lost") << QList<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11} << -1 << false << 1;
        QTest::newRow("part 5 short") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 5 << false << 1;
        QTest::newRow("part 11 empty")
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 11 << false << 1;
        QTest::newRow("empty part-0 frame in between")
            << QList<int>{0, 1, 2, 3, 4, 5, -1, 6, 7, 8, 9, 10, 11} << -1 << true << 0;
        QTest::newRow("part 0 again in between")
            << QList<int>{0, 1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 11} << -1 << false << 2;
        QTest::newRow("no start") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << -1 << false << 1;
        QTest::newRow("part 11 with its one byte only")
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -11} << -1 << true << 0;
    }
    void incompleteHistoryRecordsAreNotPassedOn()
    {
        QFETCH(QList<int>, order);
        QFETCH(int, shortPart);
        QFETCH(bool, passedOn);
        QFETCH(int, dropLines);
        QSignalSpy spy(mService.get(), &CanService::newData);
        const QByteArray record = eventRecord(1);
        const QVector<QByteArray> frames = eventParts(record);
        QCOMPARE(mService->startEventTransfer(Slave), 0);
        // A capture of its own, made after the transfer started, so only the lines from feeding
        // the parts are counted.
        const LogCapture log;
        for (int part : order) {
            if (part == -11)
                feed(0x18458003, frames.at(11).left(2));
            else if (part < 0)
                feed(0x18458003, QByteArray());
            else if (part == shortPart)
                feed(0x18458003, frames.at(part).left(part == 11 ? 1 : 4));
            else
                feed(0x18458003, frames.at(part));
        }
        QCOMPARE(spy.count(), passedOn ? 1 : 0);
        if (passedOn)
            QCOMPARE(spy.at(0).at(1).toByteArray(), record);
        QCOMPARE(mService->slaveRecord(Slave).eventBuffers.size(), passedOn ? 1 : 0);
        QCOMPARE(log.lines(Logging::WarnLevel)
                     .count(QStringLiteral("CanService::onEventPart: badly split history record dropped for "
                                           "slave: 3")),
                 dropLines);
    }

    // A node that keeps sending parts, finished or not, holds a bounded
    // amount of memory until the next transfer starts.
    void historyBuffersStayBounded()
    {
        QCOMPARE(mService->startEventTransfer(Slave), 0);
        // Twenty thousand copies of part 0 never complete a record, so none is kept.
        for (int i = 0; i < 20000; ++i)
            feed(0x18458003, hex("0001020304050607"));
        const SlaveRecord &record = mService->slaveRecord(Slave);
        QVERIFY(record.eventBuffers.isEmpty());
        const QVector<QByteArray> frames = eventParts(eventRecord(1));
        // Ten more complete records than MaxKeptEvents are fed, yet only MaxKeptEvents are kept.
        for (int i = 0; i < SlaveRecord::MaxKeptEvents + 10; ++i) {
            for (const QByteArray &part : frames)
                feed(0x18458003, part);
        }
        QCOMPARE(record.eventBuffers.size(), SlaveRecord::MaxKeptEvents);
    }

    // Frames come a poll at a time; each reaches the signal catalogue
    // before the service: when the catalogue first meets the battery, the
    // service has not yet taken the answer from the same frame.
    void catalogueSeesEachFrameFirst()
    {
        // An 8-byte answer whose first four bytes give 300.
        mVci.answer(0x18440380, {frame(0x18448003, hex("0000012c00000000"))});
        quint32 countWhenKnown = 99;
        // The catalogue reports the battery when it first meets it, here on the answer frame
        // itself. At that moment the service must still hold the count 0.
        connect(mSignals.get(), &SignalValues::newDeviceId, this, [this, &countWhenKnown](uchar devId) {
            if (devId == Slave)
                countWhenKnown = mService->slaveRecord(Slave).eventCount;
        });
        quint32 count = 0;
        QCOMPARE(mService->readEventCount(Slave, count), 0);
        QCOMPARE(count, 300u);
        QCOMPARE(countWhenKnown, 0u);
    }

    void bootVersionQuery()
    {
        QSignalSpy versions(mService.get(), &CanService::bootVersion);
        QSignalSpy traces(mService.get(), &CanService::newUpgradeData);
        // The query goes out as aa 55, the five version bytes and ff. The answer is aa and five
        // bytes, reported without the aa; its last byte differs from the query's and no warning
        // follows.
        mVci.answer(0x01A50380, {frame(0x01A58003, hex("aa0102030406"))});
        mService->checkBootVersion(Slave, hex("0102030405"));
        QTRY_COMPARE(versions.count(), 1);
        QCOMPARE(versions.at(0).at(0).toByteArray(), hex("0102030406"));
        QCOMPARE(mVci.transmitted(), QStringList{"01a50380: aa 55 01 02 03 04 05 ff"});
        QCOMPARE(traces.count(), 2);
        QVERIFY(
            traces.at(0).at(0).toString().endsWith(" Send: id: 0x01a50380; data: aa 55 01 02 03 04 05 ff."));
        QVERIFY(traces.at(1).at(0).toString().endsWith(" Recv: id: 0x01a58003; data: aa 01 02 03 04 06."));
        QVERIFY(logLines(WarnLevel).isEmpty());
    }

    // An unanswered command times out with a warning; only then does the
    // next one of the same battery go out. Other batteries are not held up.
    void commandQueueTimeOut()
    {
        QSignalSpy versions(mService.get(), &CanService::bootVersion);
        // Two commands for battery 3 and one for battery 7. The first of each battery goes out at
        // once. The second for battery 3 goes out only after the first times out, padded with
        // zeros to five bytes.
        mService->checkBootVersion(Slave, hex("0102030405"));
        mService->checkBootVersion(Slave, hex("0a0b"));
        mService->checkBootVersion(7, hex("0102030405"));
        QTRY_COMPARE(mVci.transmitted().size(), 2);
        QCOMPARE(mVci.transmitted(),
                 (QStringList{"01a50380: aa 55 01 02 03 04 05 ff", "01a50780: aa 55 01 02 03 04 05 ff"}));
        QTRY_COMPARE_WITH_TIMEOUT(mVci.transmitted().size(), 3, 4000);
        QCOMPARE(mVci.transmitted().last(), "01a50380: aa 55 0a 0b 00 00 00 ff");
        QCOMPARE(logLines(WarnLevel), (QStringList{"wait for command respond timeout: 0x01a50380: "
                                                   "aa 55 01 02 03 04 05 ff.",
                                                   "wait for command respond timeout: 0x01a50780: "
                                                   "aa 55 01 02 03 04 05 ff."}));
        QCOMPARE(versions.count(), 0);
    }

    void reconnectedBatteryClockIsSetUntilItSucceeds()
    {
        const QString success =
            QStringLiteral("CanService::OnUpdateRTCDevs: PC time sync to device success: 3");
        // The signal catalogue reports the battery back; the first try comes
        // from the clock timer within about a second and gets no answer.
        emit mSignals->deviceReconnect(Slave);
        QTRY_COMPARE_WITH_TIMEOUT(mVci.transmitted().size(), 1, 1500);
        QVERIFY(mVci.transmitted().first().startsWith("18830380: "));
        // A second try, also unanswered, comes within three more seconds.
        QTRY_VERIFY_WITH_TIMEOUT(mVci.transmitted().size() == 2, 3000);
        QVERIFY(!logLines(InfoLevel).contains(success));

        mVci.answer(0x18830380, {frame(0x18838003, hex("01"))});
        // With an answer registered, a direct tick sets the clock and logs success.
        mService->OnUpdateRTCDevs();
        QTRY_VERIFY(logLines(InfoLevel).contains(success));
        // Nothing left to set: no more tries.
        const int sent = mVci.transmitted().size();
        // After success the battery is no longer pending, so neither this tick nor the timer sends
        // again.
        mService->OnUpdateRTCDevs();
        QTest::qWait(1200);
        QCOMPARE(mVci.transmitted().size(), sent);
        const QStringList frames = mVci.transmitted();
        const QDateTime now = QDateTime::currentDateTime();
        // Skips the eight identifier digits, colon and space to get the data. Its first three
        // bytes are year less 2000, month and day, which must give today's date.
        const QByteArray data = QByteArray::fromHex(frames.last().mid(10).toLatin1());
        QCOMPARE(QDate(2000 + data.at(0), data.at(1), data.at(2)), now.date());
    }
};

// No GUI is needed, but the event loop must run for the nested waits and timers.
QTEST_GUILESS_MAIN(TestCanService)
#include "tst_canservice.moc"
