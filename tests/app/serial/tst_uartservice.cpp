/*
 * Drives UartService's serial upgrade against a boot loader scripted in the test itself, reached
 * through the peer end of a pty pair. The service writes frames to the host end. onPeerData
 * reassembles them, records each one as a Request and writes back whatever the current mAnswer
 * lambda returns, so each test sets mAnswer before it calls startUpgrading. Results are read from
 * the upgradeResult, newState and upgradeProgress signals and from the log lines held by mLog.
 * init clears the log, the requests and the buffer before every test.
 */
#include "Checksum.h"
#include "LogCapture.h"
#include "PtyPair.h"
#include "logging/Log.h"
#include "serial/UartService.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

using namespace Logging;

namespace {

// Turns hex digits into raw bytes; fromHex skips characters that are not hex digits, so expected
// frames can be written with spaces between groups.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// One request as the peer decodes it: two 16-bit words from the front of the frame data, read low
// byte first, then the remaining data bytes as payload.
struct Request
{
    int function;
    int argument;
    QByteArray payload;
};

// Gives exactly size bytes, starting with "BL100" and continuing with the low byte of i * 13 at
// index i. A size below 5 cuts the prefix itself. The tests use the first five bytes as the
// version the boot loader reports.
QByteArray image(int size)
{
    QByteArray bytes("BL100");
    for (int i = bytes.size(); i < size; ++i)
        bytes.append(char(i * 13));
    return bytes.left(size);
}

// A version answer carries the data bytes 01 00 followed by the version, in a frame whose first
// argument is 0.
QByteArray versionAnswer(const QByteArray &version)
{
    return UartService::frame(0, hex("0100") + version);
}

} // namespace

// UartService against a scripted boot loader on the other end of a pty
// pair: the frames it sends, how it takes split, garbled and foreign input,
// and its time-outs.
class TestUartService : public QObject
{
    Q_OBJECT

private:
    LogCapture mLog;
    std::unique_ptr<PtyPair> mPty;
    std::unique_ptr<QSerialPort> mPeer;
    std::unique_ptr<UartService> mService;
    QByteArray mPeerBuffer;
    QVector<Request> mRequests;
    // Answer bytes for a request; empty: no answer.
    std::function<QByteArray(const Request &)> mAnswer;

    // A positive answer is a frame whose only data byte is 01; the refusals in the tests use 00
    // instead.
    static QByteArray positive() { return UartService::frame(0, hex("01")); }

    // Bytes pile up in mPeerBuffer and are consumed only once a whole frame is there, so frames
    // split over several reads still decode. A frame is five header bytes with the data length at
    // index 4, then the data, two CRC bytes and CR LF: length + 9 bytes in all, so 5 data bytes
    // make 14. The CRC is not checked here, and each frame gets at most one answer, written at
    // once.
    void onPeerData()
    {
        mPeerBuffer += mPeer->readAll();
        // Nine bytes is a frame with empty data, the least that can hold a length byte.
        while (mPeerBuffer.size() >= 9) {
            const int length = quint8(mPeerBuffer.at(4));
            if (mPeerBuffer.size() < length + 9)
                return;
            const QByteArray data = mPeerBuffer.mid(5, length);
            mPeerBuffer.remove(0, length + 9);
            // For example, data 03 00 01 00 followed by 248 bytes gives function 3, argument 1 and
            // a 248-byte payload.
            const Request request{quint8(data.at(0)) | quint8(data.at(1)) << 8,
                                  quint8(data.at(2)) | quint8(data.at(3)) << 8, data.mid(4)};
            mRequests.append(request);
            const QByteArray answer = mAnswer(request);
            if (!answer.isEmpty())
                mPeer->write(answer);
        }
    }

    // A boot loader that accepts everything and has the image's version.
    void acceptAll(const QByteArray &version)
    {
        // Function 1 is the version query; every other request gets the positive answer.
        mAnswer = [version](const Request &r) {
            return r.function == 1 ? versionAnswer(version) : positive();
        };
    }

    // The function numbers in the order the peer received them, so whole sequences can be
    // compared.
    QList<int> functions() const
    {
        QList<int> list;
        for (const Request &r : mRequests)
            list << r.function;
        return list;
    }

    // QSignalSpy::wait only sees emissions that happen while it waits, and returns false if the
    // result came earlier, for example synchronously. Checking the spy afterwards covers that
    // case.
    bool runToResult(QSignalSpy &result, int timeoutMs = 10000)
    {
        return result.wait(timeoutMs) || !result.isEmpty();
    }

private slots:
    // Each test gets a fresh pty pair, peer port and service. A step interval of 1 keeps the
    // service's pacing short.
    void init()
    {
        Logger::instance().setLevel(TraceLevel);
        mPty = std::make_unique<PtyPair>();
        if (!mPty->isValid())
            QSKIP("socat is not available");
        mPeer = std::make_unique<QSerialPort>(mPty->peerEnd());
        QVERIFY(mPeer->open(QIODevice::ReadWrite));
        connect(mPeer.get(), &QSerialPort::readyRead, this, &TestUartService::onPeerData);
        mService = std::make_unique<UartService>();
        mService->setStepInterval(1);
        mRequests.clear();
        mPeerBuffer.clear();
        mLog.clear();
    }
    // The service goes first, so it lets go of the host end before the peer port and the pty pair
    // are torn down.
    void cleanup()
    {
        mService.reset();
        mPeer.reset();
        mPty.reset();
    }

    void frameAndTrace()
    {
        // Worked frame: data 01 00 00 00 41 gives AA 55 00 50 05, then the data, then
        // Checksum::xmodem over the bytes from 50 through the end of the data, low byte first,
        // then CR LF.
        const QByteArray frame = UartService::frame(0, hex("0100000041"));
        QCOMPARE(frame.left(10), hex("aa5500500501000000 41"));
        const quint16 crc = Checksum::xmodem(hex("50050100000041"));
        QCOMPARE(frame.mid(10, 2), QByteArray(1, char(crc & 0xFF)) + char(crc >> 8));
        QCOMPARE(frame.right(2), QByteArray("\r\n"));
        // The trace puts 16 bytes per line in upper-case hex, so the 19-byte input wraps after 0D.
        QCOMPARE(UartService::traceText(hex("aa55000102030405060708090a0b0c0d0e0f10")),
                 QStringLiteral("AA 55 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D\n0E 0F 10"));
    }

    // Packages of 248 bytes from the image padded to a multiple of 8; every
    // package goes out once, in order, whatever the count.
    void packageSequence_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("expected"); // after the version query and prepare
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QList<int>>("progress");
        // Trace for 900 bytes: they are padded to 904 and sent as three 248-byte packages and one
        // of 160. The first package goes with function 3, the middle ones with 4 and the last with
        // 5, followed by function 6. A single package, as with 100 bytes, goes with function 3
        // alone, and progress then reports 100 twice.
        QTest::newRow("600 bytes") << 600 << QList<int>{3, 4, 5, 6} << QList<int>{248, 248, 104, 2}
                                   << QList<int>{0, 33, 66, 100};
        QTest::newRow("100 bytes, padded")
            << 100 << QList<int>{3, 6} << QList<int>{104, 2} << QList<int>{0, 100, 100};
        QTest::newRow("two packages")
            << 496 << QList<int>{3, 5, 6} << QList<int>{248, 248, 2} << QList<int>{0, 50, 100};
        QTest::newRow("four packages") << 900 << QList<int>{3, 4, 4, 5, 6}
                                       << QList<int>{248, 248, 248, 160, 2} << QList<int>{0, 25, 50, 75, 100};
    }
    void packageSequence()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, expected);
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, progress);
        const QByteArray bytes = image(size);
        acceptAll(bytes.left(5));
        QSignalSpy result(mService.get(), &UartService::upgradeResult);
        QSignalSpy progressSpy(mService.get(), &UartService::upgradeProgress);
        mService->startUpgrading(mPty->hostEnd(), bytes);
        QVERIFY(runToResult(result));
        QCOMPARE(result.at(0).at(0).toBool(), true);
        // Every successful run starts with the version query sent twice and one prepare request
        // (function 2) before the packages.
        QCOMPARE(functions(), (QList<int>{1, 1, 2} + expected));
        QByteArray padded = bytes;
        // Pads with 0xFF to a multiple of 8: 100 bytes gain 4, and 600 gain none because of the
        // outer % 8.
        padded.append((8 - size % 8) % 8, char(0xFF));
        QByteArray sent;
        for (int i = 0; i < sizes.size(); ++i) {
            // The packages start after the three leading requests.
            const Request &r = mRequests.at(3 + i);
            QCOMPARE(r.payload.size(), sizes.at(i));
            if (r.function != 6) {
                // Package arguments count from 1 across functions 3, 4 and 5 alike.
                QCOMPARE(r.argument, i + 1);
                sent += r.payload;
            } else {
                // The closing request has argument 2 and carries the CRC of the padded image, low
                // byte first.
                QCOMPARE(r.argument, 2);
                const quint16 crc = Checksum::xmodem(padded);
                QCOMPARE(r.payload, QByteArray(1, char(crc & 0xFF)) + char(crc >> 8));
            }
        }
        // Joined in order, the package payloads must equal the padded image, so every byte went
        // out once and in place.
        QCOMPARE(sent, padded);
        QList<int> values;
        for (const auto &args : progressSpy)
            values << args.at(0).toInt();
        QCOMPARE(values, progress);
        QVERIFY(
            mLog.lines(InfoLevel).contains("UartService::changeSerialPortBaud: changed baud to Baud115200"));
        QVERIFY(mLog.lines(InfoLevel).contains("UartService::changeState: stop upgrading at state: 7"));
    }

    void emptyImageIsRefused()
    {
        QSignalSpy result(mService.get(), &UartService::upgradeResult);
        QSignalSpy states(mService.get(), &UartService::newState);
        // The refusal happens inside startUpgrading: the result is already in the spy when it
        // returns, and no frame reaches the peer within 50 ms.
        mService->startUpgrading(mPty->hostEnd(), QByteArray());
        QCOMPARE(result.count(), 1);
        QCOMPARE(result.at(0).at(0).toBool(), false);
        QCOMPARE(states.at(0).at(0).toString(), QStringLiteral("upgrade file is empty."));
        QTest::qWait(50);
        QVERIFY(mRequests.isEmpty());
    }

    void portThatCannotOpen()
    {
        QSignalSpy result(mService.get(), &UartService::upgradeResult);
        QSignalSpy states(mService.get(), &UartService::newState);
        // A path beside the host end that does not exist. The failure is reported synchronously,
        // with one status line carrying the port's error text and exactly one error log line.
        const QString missing = mPty->hostEnd() + "-missing";
        mService->startUpgrading(missing, image(100));
        QCOMPARE(states.count(), 1);
        QVERIFY(
            states.at(0).at(0).toString().startsWith("failed to open com port: " + missing + "; error: "));
        QCOMPARE(result.count(), 1);
        QCOMPARE(result.at(0).at(0).toBool(), false);
        QCOMPARE(mLog.lines(ErrorLevel),
                 QStringList{"UartService::init: failed to open serial port: " + missing});
    }

    // Garbage before an answer, an answer split over two writes and one with
    // a bad CRC: the buffer is cleared on garbage and bad CRCs, and a frame
    // that comes whole later is still taken.
    void untidyInput()
    {
        const QByteArray bytes = image(600);
        int prepareCount = 0;
        // Each fault is written and flushed as a read of its own, and a 30 ms timer sends the good
        // bytes afterwards, so the service must keep waiting through the fault.
        mAnswer = [&](const Request &r) -> QByteArray {
            if (r.function == 1)
                return versionAnswer(bytes.left(5));
            // Only the first prepare gets garbage. The expected sequence holds a single 2, so the
            // service waits for the late answer rather than asking again.
            if (r.function == 2 && ++prepareCount == 1) {
                mPeer->write(hex("0102030405060708090a")); // garbage, its own read
                mPeer->flush();
                QTimer::singleShot(30, mPeer.get(), [this] { mPeer->write(positive()); });
                return {};
            }
            if (r.function == 3) {
                // positive() is 11 bytes. The first six are the header and the data byte; the CRC
                // and CR LF follow 30 ms later.
                const QByteArray whole = positive();
                mPeer->write(whole.left(6));
                mPeer->flush();
                QTimer::singleShot(30, mPeer.get(), [this, whole] { mPeer->write(whole.mid(6)); });
                return {};
            }
            if (r.function == 4) {
                QByteArray bad = positive();
                // Index 5 is the data byte. Putting 02 there breaks the CRC, and the second
                // warning's trace shows that byte.
                bad[5] = char(2);
                mPeer->write(bad);
                mPeer->flush();
                QTimer::singleShot(30, mPeer.get(), [this] { mPeer->write(positive()); });
                return {};
            }
            return positive();
        };
        QSignalSpy result(mService.get(), &UartService::upgradeResult);
        mService->startUpgrading(mPty->hostEnd(), bytes);
        QVERIFY(runToResult(result));
        QCOMPARE(result.at(0).at(0).toBool(), true);
        QCOMPARE(functions(), (QList<int>{1, 1, 2, 3, 4, 5, 6}));
        const QStringList warnings = mLog.lines(WarnLevel);
        // Exactly two warnings: the split answer between the two faults produces none.
        QCOMPARE(warnings.size(), 2);
        QCOMPARE(warnings.at(0), QStringLiteral("UartService::OnReadyRead: frame header mismatch."));
        QVERIFY2(warnings.at(1).startsWith("UartService::OnReadyRead: check crc error: AA 55 00 50 01 02 "),
                 qPrintable(warnings.at(1)));
    }

    void negativeAnswersAndWrongVersion_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("state");
        // Each row gives the function to refuse and the state number in the final status line: a
        // wrong version stops at 2, a refused prepare at 3, a refused middle package at 5 and a
        // refused CRC at 7.
        QTest::newRow("wrong boot version") << 1 << 2;
        QTest::newRow("prepare refused") << 2 << 3;
        QTest::newRow("data refused") << 4 << 5;
        QTest::newRow("crc refused") << 6 << 7;
    }
    void negativeAnswersAndWrongVersion()
    {
        QFETCH(int, function);
        QFETCH(int, state);
        const QByteArray bytes = image(900);
        int versionQueries = 0;
        // Only the second version query reports "BL101", and only in the wrong-version row; the
        // first query always matches the image. A refusal is a frame with data byte 00.
        mAnswer = [&](const Request &r) {
            if (r.function == 1)
                return versionAnswer(function == 1 && ++versionQueries > 1 ? QByteArray("BL101")
                                                                           : bytes.left(5));
            return r.function == function ? UartService::frame(0, hex("00")) : positive();
        };
        QSignalSpy result(mService.get(), &UartService::upgradeResult);
        QSignalSpy states(mService.get(), &UartService::newState);
        mService->startUpgrading(mPty->hostEnd(), bytes);
        QVERIFY(runToResult(result));
        QCOMPARE(result.at(0).at(0).toBool(), false);
        QCOMPARE(states.last().at(0).toString(), QStringLiteral("stop upgrading at state: %1").arg(state));
        // The refused request is the last one the peer sees, so nothing is sent after a refusal.
        QCOMPARE(functions().last(), function);
    }

    // A boot loader that never confirms its version: the sequence starts
    // over five times, then the upgrade stops.
    void silentBootLoaderRestartsFiveTimes()
    {
        mAnswer = [](const Request &) { return QByteArray(); };
        // A step interval of 0 makes the time-outs as short as the service allows, though the wait
        // below still allows 60 s.
        mService->setStepInterval(0);
        QSignalSpy result(mService.get(), &UartService::upgradeResult);
        QSignalSpy states(mService.get(), &UartService::newState);
        mService->startUpgrading(mPty->hostEnd(), image(600));
        QVERIFY(runToResult(result, 60000));
        QCOMPARE(result.at(0).at(0).toBool(), false);
        // Twelve version queries: two for each of six attempts, the first one and five restarts.
        // QTRY_COMPARE polls, so requests still arriving after the result are counted.
        QTRY_COMPARE(functions(), (QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
        QCOMPARE(states.at(states.count() - 2).at(0).toString(),
                 QStringLiteral("stop upgrading at state: 2"));
        QCOMPARE(states.last().at(0).toString(), QStringLiteral("upgrade process stop."));
        QVERIFY(mLog.lines(InfoLevel).contains("UartService::OnTimerTimeout: upgrade process stop."));
    }

    void stopIsSilentAndFreesThePort()
    {
        acceptAll("XXXXX");
        QSignalSpy result(mService.get(), &UartService::upgradeResult);
        // 5 ms steps slow the service down, so stopUpgrading comes while the sequence has barely
        // begun.
        mService->setStepInterval(5);
        mService->startUpgrading(mPty->hostEnd(), image(600));
        QTRY_VERIFY(!mRequests.isEmpty());
        mService->stopUpgrading();
        const int sent = mRequests.size();
        // For 1.5 s after stopUpgrading, no further request reaches the peer and no result is
        // emitted.
        QTest::qWait(1500);
        QCOMPARE(mRequests.size(), sent);
        QCOMPARE(result.count(), 0);
        // The port is free again for the next upgrade.
        QSerialPort again(mPty->hostEnd());
        QVERIFY(again.open(QIODevice::ReadWrite));
    }
};

QTEST_MAIN(TestUartService)
#include "tst_uartservice.moc"
