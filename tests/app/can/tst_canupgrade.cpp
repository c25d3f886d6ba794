/*
 * Drives the two CAN firmware upgrades, RecordUpgrade and ImageUpgrade, directly by calling their
 * tick, step and answer methods. Both send through a lambda that records every (id, data) pair
 * into mSent, and the tests check those frames, the progress values, the state texts and the
 * captured warnings. Checksum and the ImagePackages framing are tested on their own. The last two
 * slots run CanService over FakeVci to see reads refused during a record upgrade and image jobs
 * taken one at a time. init clears mSent and the log before each slot, and the helpers
 * recordAtData and prepared bring an upgrade to a known state and clear mSent.
 */
#include "Checksum.h"
#include "FakeVci.h"
#include "LogCapture.h"
#include "can/CanService.h"
#include "can/ImagePackages.h"
#include "can/ImageUpgrade.h"
#include "can/RecordUpgrade.h"
#include "can/SignalValues.h"
#include "logging/Log.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace Logging;

namespace {

// Device id that the image upgrades target and that answer ids carry in their low byte.
constexpr uchar Slave = 3;

// One frame captured from an upgrade's sender, in send order.
struct Sent
{
    quint32 id;
    QByteArray data;
};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Deterministic test image in which byte i is (7*i + 3) truncated to a char; for example i = 1
// gives 10 and i = 37 gives 262, which wraps to 6.
QByteArray image(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

// Builds a package answer: 0xaa, then the CRC big-endian in bytes 1 to 4, then ff ff ff; for
// example 0x00ABCDEF gives aa 00 ab cd ef ff ff ff.
QByteArray crcAnswer(quint32 crc)
{
    QByteArray data = hex("aa00000000ffffff");
    qToBigEndian(crc, data.data() + 1);
    return data;
}

// First argument of each captured emission, in emission order.
QList<int> ints(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &args : spy)
        values << args.at(0).toInt();
    return values;
}

QStringList texts(const QSignalSpy &spy)
{
    QStringList values;
    for (const QList<QVariant> &args : spy)
        values << args.at(0).toString();
    return values;
}

} // namespace

// The two CAN upgrades as state machines, driven tick by tick with a
// recording sender, and the service's refusal of reads while one runs.
class TestCanUpgrade : public QObject
{
    Q_OBJECT

private:
    LogCapture mLog;
    QVector<Sent> mSent;

    void record(quint32 id, const QByteArray &data) { mSent.append({id, data}); }
    ImageUpgrade::Sender imageSender()
    {
        // The image sender hands over a list of frames under one id; each frame is recorded
        // separately under that id.
        return [this](quint32 id, const QList<QByteArray> &frames) {
            for (const QByteArray &data : frames)
                record(id, data);
        };
    }

    // A record upgrade brought to the data step.
    std::unique_ptr<RecordUpgrade> recordAtData(const QStringList &lines)
    {
        // Steps 1 to 3 each get one tick and an answer whose id carries the step number from bit
        // 16 up. The same eight-byte answer serves all three because it starts 0x55, carries the
        // version given to start and has extra bytes. This leaves the upgrade in US_SEND_DATA.
        auto upgrade =
            std::make_unique<RecordUpgrade>([this](quint32 id, const QByteArray &d) { record(id, d); });
        upgrade->start(lines, 0x1234, hex("5630313032"));
        for (int step = 1; step <= 3; ++step) {
            upgrade->OnUpgradeTimerTimeOut();
            upgrade->onAnswer(quint32(step) << 16 | Slave, hex("5556303130320000"));
        }
        return upgrade;
    }

    // An image upgrade with its command, past the prepare answer.
    void prepared(ImageUpgrade &upgrade, CanCommand &command, const QByteArray &bytes)
    {
        // Start, the step that sends the prepare request, its positive answer, then the step that
        // moves to package transfer. mSent is cleared afterwards so callers count only package
        // frames.
        upgrade.start(Slave, bytes, Checksum::crc32(bytes));
        QCOMPARE(upgrade.step(command), ImageUpgrade::Outcome::Keep);
        QCOMPARE(upgrade.onAnswer(command, 0x02A58003, hex("aa")), ImageUpgrade::Outcome::Keep);
        QCOMPARE(upgrade.step(command), ImageUpgrade::Outcome::Keep);
        QCOMPARE(upgrade.state(), int(ImageUpgrade::US_TRANSFER_PACKAGE));
        mSent.clear();
    }

private slots:
    void init()
    {
        // The lowest level, so every message reaches the capture; the tests here only inspect
        // warnings.
        Logger::instance().setLevel(TraceLevel);
        mSent.clear();
        mLog.clear();
    }

    void checksums()
    {
        // These are the standard check values for "123456789": 0x31C3 for CRC-16/XMODEM and
        // 0xCBF43926 for CRC-32.
        QCOMPARE(Checksum::xmodem(QByteArray("123456789")), quint16(0x31C3));
        QCOMPARE(Checksum::crc32(QByteArray("123456789")), 0xCBF43926u);
        QCOMPARE(Checksum::crc32(QByteArray()), 0u);
        // Carried on in pieces, the register ends where one pass ends.
        const quint32 half = Checksum::crc32Update(Checksum::Crc32Start, "1234");
        QCOMPARE(~Checksum::crc32Update(half, "56789"), 0xCBF43926u);
    }

    void packagesOfAnImage_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("frameCounts");
        // Packages hold 248 bytes and each data frame carries 7 of them after an index byte. So
        // 500 bytes make 248 + 248 + 4: that is 36 data frames plus a trailer twice, then 1 data
        // frame plus a trailer.
        QTest::newRow("500 bytes") << 500 << QList<int>{37, 37, 2};
        QTest::newRow("one full package") << 248 << QList<int>{37};
        QTest::newRow("one byte") << 1 << QList<int>{2};
        QTest::newRow("7 bytes over") << 255 << QList<int>{37, 2};
        // An empty image yields no packages at all, not an empty one.
        QTest::newRow("empty") << 0 << QList<int>{};
    }
    void packagesOfAnImage()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, frameCounts);
        const QByteArray bytes = image(size);
        const ImagePackages packages(bytes);
        QCOMPARE(packages.count(), frameCounts.size());
        for (int n = 0; n < packages.count(); ++n) {
            const QVector<QByteArray> &frames = packages.frames(n);
            QCOMPARE(frames.size(), frameCounts.at(n));
            // The slice this package should carry; mid clips the last package to what is left.
            const QByteArray part = bytes.mid(n * 248, 248);
            QByteArray carried;
            // Every frame but the last is 8 bytes: the frame index within the package, then 7
            // payload bytes.
            for (int i = 0; i + 1 < frames.size(); ++i) {
                QCOMPARE(frames.at(i).size(), 8);
                QCOMPARE(int(frames.at(i).at(0)), i);
                carried += frames.at(i).mid(1);
            }
            QCOMPARE(carried.left(part.size()), part);
            // Payload beyond the package's real size is padded with 0xFF.
            QCOMPARE(carried.mid(part.size()), QByteArray(carried.size() - part.size(), char(0xFF)));
            // Trailer layout: ff, the part size big-endian, the package index big-endian, the
            // XMODEM CRC of the part big-endian, then ff.
            QByteArray trailer(1, char(0xFF));
            trailer += char(part.size() >> 8) + QByteArray(1, char(part.size()));
            trailer += char(n >> 8) + QByteArray(1, char(n));
            const quint16 crc = Checksum::xmodem(part);
            trailer += char(crc >> 8) + QByteArray(1, char(crc)) + char(0xFF);
            QCOMPARE(frames.last().toHex(), trailer.toHex());
            // runningCrc(n) is the raw CRC-32 register after every byte up to the end of package
            // n, which is the inverse of crc32 over that prefix.
            QCOMPARE(packages.runningCrc(n), ~Checksum::crc32(bytes.left(n * 248 + part.size())));
        }
    }

    void lastPackageOf500Bytes()
    {
        const ImagePackages packages(image(500));
        // The third package of 500 bytes holds bytes 496 to 499, so it is one data frame with
        // three bytes of ff padding and a trailer giving size 4 and index 2.
        const QByteArray last = image(500).mid(496);
        const quint16 crc = Checksum::xmodem(last);
        QCOMPARE(packages.frames(2).at(0), QByteArray(1, '\0') + last + hex("ffffff"));
        QCOMPARE(packages.frames(2).at(1).toHex(),
                 (hex("ff00040002") + char(crc >> 8) + char(crc & 0xFF) + hex("ff")).toHex());
    }

    void recordUpgradeRunsItsFiveSteps()
    {
        // The first line is 34 bytes with its CRLF, so it goes out as five 8-byte-or-less chunks;
        // the second line is 16 bytes and goes out as two.
        const QStringList lines{"S00F000068656C6C6F20202020200000\r\n", "S1070000AABBCC\r\n"};
        RecordUpgrade upgrade([this](quint32 id, const QByteArray &d) { record(id, d); });
        QSignalSpy progress(&upgrade, &RecordUpgrade::upgradeProgress);
        QSignalSpy finished(&upgrade, &RecordUpgrade::upgradeFinished);
        QSignalSpy traces(&upgrade, &RecordUpgrade::newUpgradeData);
        upgrade.start(lines, 0x01020304, hex("5630313032ff"));

        upgrade.OnUpgradeTimerTimeOut();
        // The request for a step goes out only once per step while its answer is awaited.
        upgrade.OnUpgradeTimerTimeOut(); // waits: one request per step
        // Answers are matched to the step by the number from bit 16 up; this one carries 0x55, the
        // version and a trailing byte.
        upgrade.onAnswer(0x00018003, hex("55563031303200"));
        QCOMPARE(upgrade.state(), CanService::US_INQUIRE_BOOT);
        upgrade.OnUpgradeTimerTimeOut();
        upgrade.onAnswer(0x00028003, hex("5501"));
        upgrade.OnUpgradeTimerTimeOut();
        upgrade.onAnswer(0x00038003, hex("5501"));
        QCOMPARE(upgrade.state(), CanService::US_SEND_DATA);
        upgrade.OnUpgradeTimerTimeOut();
        upgrade.OnUpgradeTimerTimeOut();
        upgrade.onAnswer(0x00048003, hex("5501")); // lines stream on
        QCOMPARE(upgrade.state(), CanService::US_SEND_DATA);
        // The tick after the last line has been sent moves on to the finish step.
        upgrade.OnUpgradeTimerTimeOut();
        QCOMPARE(upgrade.state(), CanService::US_UPGRADE_FINISH);
        // The finish request is held back until the tenth tick in that step.
        for (int t = 1; t < 10; ++t)
            upgrade.OnUpgradeTimerTimeOut();
        const int beforeFinish = mSent.size();
        upgrade.OnUpgradeTimerTimeOut(); // the tenth tick
        QCOMPARE(mSent.size(), beforeFinish + 1);
        upgrade.onAnswer(0x00058003, hex("5501"));

        QCOMPARE(upgrade.state(), CanService::US_IDLE);
        QStringList frames;
        for (const Sent &s : qAsConst(mSent))
            frames << QStringLiteral("%1: %2").arg(s.id, 8, 16, QLatin1Char('0')).arg(QString(s.data));
        // Step 1 goes out under id 0001ff00, and the other steps under their number shifted to bit
        // 16. Only step 2 carries data: four zero bytes, then the key given to start in big-endian
        // order.
        QCOMPARE(frames,
                 (QStringList{"0001ff00: ",
                              QStringLiteral("00020000: ") + QString::fromLatin1(hex("0000000001020304")),
                              "00030000: ", "00040000: S00F0000", "00040000: 68656C6C", "00040000: 6F202020",
                              "00040000: 20200000", "00040000: \r\n", "00040000: S1070000",
                              "00040000: AABBCC\r\n", "00050000: "}));
        QCOMPARE(ints(progress), (QList<int>{0, 50, 99, 100}));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // One trace per frame sent plus one per answer taken; here there are 11 sends and 5
        // answers.
        QCOMPARE(traces.count(), mSent.size() + 5);
        QVERIFY(traces.at(0).at(0).toString().endsWith(" Send: id: 0x0001ff00; data: ."));
        QVERIFY(traces.at(1).at(0).toString().endsWith(" Recv: id: 0x00018003; data: 55 56 30 31 30 32 00."));
        QVERIFY(mLog.lines(WarnLevel).isEmpty());
    }

    // Three repetitions, then the fourth time-out ends the upgrade.
    void recordTimeOuts_data()
    {
        // An answered count of 0 leaves the boot request unanswered, and 2 leaves the flash erase
        // unanswered.
        QTest::addColumn<int>("answered"); // steps answered before the silent one
        // Number of ticks in each wait, plus one; the erase step waits five times longer than the
        // boot request.
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("state");
        QTest::newRow("request boot") << 0 << 999 << "US_REQUEST_BOOT";
        QTest::newRow("erase flash") << 2 << 4999 << "US_ERASER_FLASH";
    }
    void recordTimeOuts()
    {
        QFETCH(int, answered);
        QFETCH(int, limit);
        QFETCH(QString, state);
        RecordUpgrade upgrade([this](quint32 id, const QByteArray &d) { record(id, d); });
        QSignalSpy finished(&upgrade, &RecordUpgrade::upgradeFinished);
        QSignalSpy states(&upgrade, &RecordUpgrade::newUpgradeState);
        upgrade.start({"S1070000AABBCC\r\n"}, 0, hex("5630313032"));
        for (int step = 1; step <= answered; ++step) {
            upgrade.OnUpgradeTimerTimeOut();
            upgrade.onAnswer(quint32(step) << 16, hex(step == 1 ? "55563031303200" : "5501"));
        }
        mSent.clear();
        // With no answer the step's request is sent again after each wait, and each of these first
        // three waits ends without finishing.
        for (int round = 0; round < 3; ++round) {
            for (int t = 0; t <= limit; ++t)
                upgrade.OnUpgradeTimerTimeOut();
            QCOMPARE(finished.count(), 0);
        }
        QCOMPARE(mSent.size(), 3);
        for (int t = 0; t < limit; ++t)
            upgrade.OnUpgradeTimerTimeOut();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(mSent.size(), 4);
        // The fourth wait ending reports failure instead of sending again.
        upgrade.OnUpgradeTimerTimeOut();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(texts(states), QStringList{"time out at state: " + state + "."});
        // The capture trims the line's trailing "\r\n".
        QCOMPARE(mLog.lines(WarnLevel),
                 QStringList{"CanService::OnUpgradeTimerTimeOut: time out at state: " + state + "."});
        // After the failure the state is left as it was until one more tick sets it idle; that
        // tick sends nothing.
        upgrade.OnUpgradeTimerTimeOut(); // the next tick stops it
        QCOMPARE(upgrade.state(), CanService::US_IDLE);
        QCOMPARE(mSent.size(), 4);
    }

    void recordRefusals_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("warning");
        // Warnings show the answer id in decimal: 65539 is 0x00010003, which is step 1 from device
        // 3.
        QTest::newRow("other boot version")
            << 1 << hex("55563031303300") << "US_REQUEST_BOOT"
            << "failed in requesting upgrade; id: 65539; data: 55 56 30 31 30 33 00";
        QTest::newRow("short boot answer")
            << 1 << hex("555630313032") << "US_REQUEST_BOOT"
            << "failed in requesting upgrade; id: 65539; data: 55 56 30 31 30 32";
        // The first byte is not 0x55, so the device is not ready.
        QTest::newRow("not ready") << 2 << hex("0001") << "US_INQUIRE_BOOT"
                                   << "failed in checking device ready; id: 131075; data: 00 01";
        // The answer stops after the 0x55 byte, with nothing after it.
        QTest::newRow("one byte") << 3 << hex("55") << "US_ERASER_FLASH"
                                  << "failed in erasering flash; id: 196611; data: 55";
    }
    void recordRefusals()
    {
        QFETCH(int, step);
        QFETCH(QByteArray, answer);
        QFETCH(QString, state);
        QFETCH(QString, warning);
        RecordUpgrade upgrade([this](quint32 id, const QByteArray &d) { record(id, d); });
        QSignalSpy finished(&upgrade, &RecordUpgrade::upgradeFinished);
        QSignalSpy states(&upgrade, &RecordUpgrade::newUpgradeState);
        upgrade.start({"S1070000AABBCC\r\n"}, 0, hex("5630313032"));
        for (int s = 1; s < step; ++s) {
            upgrade.OnUpgradeTimerTimeOut();
            upgrade.onAnswer(quint32(s) << 16 | Slave, hex(s == 1 ? "55563031303200" : "5501"));
        }
        upgrade.OnUpgradeTimerTimeOut();
        // An answer to another step is not looked at.
        upgrade.onAnswer(quint32(step % 5 + 1) << 16 | Slave, hex("0000"));
        QCOMPARE(finished.count(), 0);
        upgrade.onAnswer(quint32(step) << 16 | Slave, answer);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(texts(states), QStringList{"failed at state: " + state + "."});
        QCOMPARE(mLog.lines(WarnLevel),
                 (QStringList{"CanService::processCanFrame: " + warning,
                              "CanService::moveToNextUpgradeState: failed at state: " + state + "."}));
        QCOMPARE(upgrade.state(), CanService::US_IDLE);
    }

    void negativeAnswerToAnyLineAbortsTheUpgrade()
    {
        auto upgrade = recordAtData({"S1070000AABBCC\r\n", "S1070004DDEEFF\r\n", "S9030000FC\r\n"});
        QSignalSpy finished(upgrade.get(), &RecordUpgrade::upgradeFinished);
        for (int i = 0; i < 3; ++i)
            upgrade->OnUpgradeTimerTimeOut();
        // An answer whose first byte is 0x4e instead of 0x55 fails the upgrade on the spot, even
        // though more lines are still waiting to be sent.
        upgrade->onAnswer(0x00048003, hex("4e01")); // about the first line
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(upgrade->state(), CanService::US_IDLE);
    }

    void stoppedRecordUpgradeIsSilent()
    {
        auto upgrade = recordAtData({"S1070000AABBCC\r\n"});
        QSignalSpy finished(upgrade.get(), &RecordUpgrade::upgradeFinished);
        QSignalSpy states(upgrade.get(), &RecordUpgrade::newUpgradeState);
        // stop sets the state idle at once; later ticks and answers then send and emit nothing.
        upgrade->stop();
        QCOMPARE(upgrade->state(), CanService::US_IDLE);
        const int sent = mSent.size();
        upgrade->OnUpgradeTimerTimeOut();
        upgrade->onAnswer(0x00048003, hex("0000"));
        QCOMPARE(mSent.size(), sent);
        QCOMPARE(finished.count() + states.count(), 0);
    }

    void imageUpgradeSucceeds()
    {
        ImageUpgrade upgrade(imageSender());
        QSignalSpy progress(&upgrade, &ImageUpgrade::upgradeProgress);
        QSignalSpy states(&upgrade, &ImageUpgrade::newUpgradeState);
        QSignalSpy finished(&upgrade, &ImageUpgrade::upgradeFinished);
        QSignalSpy binTraces(&upgrade, &ImageUpgrade::newUpgradeBinData);
        QSignalSpy traces(&upgrade, &ImageUpgrade::newUpgradeData);
        const QByteArray bytes = image(500);
        const ImagePackages packages(bytes);
        CanCommand command;
        command.type = CanCommand::ImageUpgrade;
        upgrade.start(Slave, bytes, Checksum::crc32(bytes));

        QCOMPARE(upgrade.step(command), ImageUpgrade::Outcome::Keep);
        QCOMPARE(mSent.size(), 1);
        // The prepare request goes out under 0x02A50380, and its answer comes back under
        // 0x02A58003; the command gets a 15 s timeout for it.
        QCOMPARE(mSent.at(0).id, 0x02A50380u);
        QCOMPARE(mSent.at(0).data, hex("aa55ffffffffffff"));
        QCOMPARE(command.timeoutMs, 15000);
        QCOMPARE(upgrade.step(command), ImageUpgrade::Outcome::Keep);                            // waiting
        // An answer under the package step's id is not taken while the prepare answer is awaited.
        QCOMPARE(upgrade.onAnswer(command, 0x03A58003, hex("aa")), ImageUpgrade::Outcome::Keep); // other step
        // This id has 00 where A5 stands in the awaited one, so it is not taken and the command
        // stays Waiting.
        upgrade.onAnswer(command, 0x02008003, hex("aa")); // a broadcast in the range handed over
        QCOMPARE(command.status, int(CanCommand::Waiting));
        upgrade.onAnswer(command, 0x02A58003, hex("aa"));
        upgrade.step(command);
        for (int n = 0; n < 3; ++n) {
            mSent.clear();
            // Each step sends all frames of the next package under 0x03A50380 and gives the
            // command 3 s for the answer.
            upgrade.step(command);
            QCOMPARE(mSent.size(), packages.frames(n).size());
            for (int i = 0; i < mSent.size(); ++i) {
                QCOMPARE(mSent.at(i).id, 0x03A50380u);
                QCOMPARE(mSent.at(i).data, packages.frames(n).at(i));
            }
            QCOMPARE(command.timeoutMs, 3000);
            // The device echoes the raw running CRC register after this package.
            upgrade.onAnswer(command, 0x03A58003, crcAnswer(packages.runningCrc(n)));
            upgrade.step(command);
        }
        mSent.clear();
        // A step with no package left sends nothing and moves to the CRC check.
        upgrade.step(command); // no package left
        QCOMPARE(upgrade.state(), int(ImageUpgrade::US_CALC_CRC));
        upgrade.step(command);
        QCOMPARE(mSent.size(), 1);
        QCOMPARE(mSent.at(0).id, 0x04A50380u);
        // The check frame carries the final CRC-32 big-endian in its first four bytes, then four
        // bytes of ff.
        QByteArray check = hex("00000000ffffffff");
        qToBigEndian(Checksum::crc32(bytes), check.data());
        QCOMPARE(mSent.at(0).data, check);
        upgrade.onAnswer(command, 0x04A58003, hex("aa"));
        QCOMPARE(upgrade.step(command), ImageUpgrade::Outcome::Remove);

        // Progress is 5 twice around preparing, then rises 30 per package across the three
        // packages, then reaches 100 on success.
        QCOMPARE(ints(progress), (QList<int>{5, 5, 35, 65, 95, 100}));
        QCOMPARE(texts(states), (QStringList{"Preparing upgrade", "Transfering package",
                                             "Checking crc of upgrade package", "Upgrade success"}));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // One binary trace per frame sent: the prepare request, 37 + 37 + 2 package frames and the
        // check request; the second argument is false for sends.
        QCOMPARE(binTraces.count(), 1 + 37 + 37 + 2 + 1);
        QVERIFY(binTraces.at(0).at(0).toString().endsWith(
            " Send: id: 0x02a50380; data: aa 55 ff ff ff ff ff ff."));
        QCOMPARE(binTraces.at(0).at(1).toBool(), false);
        QCOMPARE(traces.count(), 5);
        QVERIFY(mLog.lines(WarnLevel).isEmpty());
    }

    void runningCrcMismatchIsReportedButGoesOn()
    {
        ImageUpgrade upgrade(imageSender());
        CanCommand command;
        // 300 bytes make two packages, so the step after package 0 still has work to do.
        prepared(upgrade, command, image(300));
        QSignalSpy states(&upgrade, &ImageUpgrade::newUpgradeState);
        upgrade.step(command);
        upgrade.onAnswer(command, 0x03A58003, crcAnswer(0x00ABCDEF));
        upgrade.step(command);
        // A wrong running CRC only emits a state text with both values in hex, and the transfer
        // still moves on to package 1.
        QCOMPARE(upgrade.packageIndex(), 1);
        QCOMPARE(texts(states),
                 QStringList{QStringLiteral("total crc not match: recv: abcdef; calc: %1; packageId: 0.")
                                 .arg(upgrade.packages().runningCrc(0), 0, 16)});
    }

    void negativeImageAnswers_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<quint32>("answerId");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("prepare") << 0 << 0x02A58003u << hex("31") << "Error in preparing upgrade: 0x31";
        QTest::newRow("check") << 2 << 0x04A58003u << hex("00") << "Error in checking crc: 0x00";
    }
    void negativeImageAnswers()
    {
        QFETCH(int, state);
        QFETCH(quint32, answerId);
        QFETCH(QByteArray, answer);
        QFETCH(QString, reason);
        ImageUpgrade upgrade(imageSender());
        CanCommand command;
        // For the prepare case this start with an empty image is the one used; the check case
        // restarts inside prepared.
        upgrade.start(Slave, QByteArray(), 0);
        if (state == ImageUpgrade::US_CALC_CRC) {
            prepared(upgrade, command, QByteArray());
            // With an empty image there is no package, so this step goes straight to the CRC
            // check, and the step below sends the check request.
            upgrade.step(command); // no packages: on to the check
        }
        upgrade.step(command);
        QSignalSpy states(&upgrade, &ImageUpgrade::newUpgradeState);
        QSignalSpy finished(&upgrade, &ImageUpgrade::upgradeFinished);
        // A negative prepare or check answer ends the upgrade at once; the reason shows the
        // answer's first byte in hex.
        QCOMPARE(upgrade.onAnswer(command, answerId, answer), ImageUpgrade::Outcome::Remove);
        QCOMPARE(texts(states), QStringList{reason});
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
    }

    // Six negative answers to a package send it again; the seventh ends it.
    void negativePackageAnswers_data()
    {
        QTest::addColumn<int>("negatives");
        QTest::addColumn<bool>("fails");
        QTest::newRow("six, then accepted") << 6 << false;
        QTest::newRow("seven") << 7 << true;
    }
    void negativePackageAnswers()
    {
        QFETCH(int, negatives);
        QFETCH(bool, fails);
        ImageUpgrade upgrade(imageSender());
        CanCommand command;
        // 10 bytes make one package of two data frames plus a trailer, so each send is 3 frames.
        prepared(upgrade, command, image(10));
        QSignalSpy states(&upgrade, &ImageUpgrade::newUpgradeState);
        QSignalSpy finished(&upgrade, &ImageUpgrade::upgradeFinished);
        ImageUpgrade::Outcome outcome = ImageUpgrade::Outcome::Keep;
        for (int i = 0; i < negatives; ++i) {
            upgrade.step(command);
            outcome = upgrade.onAnswer(command, 0x03A58003, hex("00"));
        }
        // Every negative answer resends the 3 frames until the seventh ends it, so the count is 3
        // per negative up to 21.
        QCOMPARE(mSent.size(), std::min(negatives, 7) * 3);
        if (fails) {
            QCOMPARE(outcome, ImageUpgrade::Outcome::Remove);
            QCOMPARE(texts(states), QStringList{"Error in transfering package: 0x00"});
            QCOMPARE(finished.count(), 1);
            return;
        }
        upgrade.step(command);
        upgrade.onAnswer(command, 0x03A58003, crcAnswer(upgrade.packages().runningCrc(0)));
        upgrade.step(command);
        QCOMPARE(upgrade.packageIndex(), 1);
        QCOMPARE(finished.count(), 0);
        QVERIFY(states.isEmpty());
    }

    void imageTimeOuts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("sends"); // of the silent step's request
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("warning");
        QTest::newRow("prepare") << 0 << 1 << "Time out at Preparing upgrade"
                                 << "wait for command respond timeout: 0x02a50380: aa 55 ff ff ff ff ff ff.";
        QTest::newRow("package") << 1 << 7 << "Time out at transfering package"
                                 << "wait for command respond timeout: 0x03a50380: ff 00 01 00 00 00 00 ff.";
        QTest::newRow("check") << 2 << 1 << "Time out at checking crc"
                               << "wait for command respond timeout: 0x04a50380: 00 00 00 00 ff ff ff ff.";
    }
    void imageTimeOuts()
    {
        QFETCH(int, state);
        QFETCH(int, sends);
        QFETCH(QString, reason);
        QFETCH(QString, warning);
        ImageUpgrade upgrade(imageSender());
        CanCommand command;
        // The package case uses a one-byte image, whose trailer is the frame named in its warning;
        // the other cases need no data.
        const QByteArray bytes = state == 1 ? hex("00") : QByteArray();
        upgrade.start(Slave, bytes, 0);
        if (state > 0)
            prepared(upgrade, command, bytes);
        if (state == 2)
            upgrade.step(command);
        QSignalSpy states(&upgrade, &ImageUpgrade::newUpgradeState);
        QSignalSpy finished(&upgrade, &ImageUpgrade::upgradeFinished);
        ImageUpgrade::Outcome outcome = ImageUpgrade::Outcome::Keep;
        int requests = 0;
        // Each round sends or resends the request, then lets its wait expire; the cap of 20 keeps
        // a broken state machine from looping forever.
        while (outcome == ImageUpgrade::Outcome::Keep && requests < 20) {
            upgrade.step(command); // sends
            ++requests;
            command.timeoutMs = -1; // as if its time had run out
            outcome = upgrade.step(command);
        }
        // Prepare and check give up after the first expiry, while a package is sent seven times
        // before the upgrade ends.
        QCOMPARE(requests, sends);
        QCOMPARE(outcome, ImageUpgrade::Outcome::Remove);
        QCOMPARE(texts(states).last(), reason);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // The warning names the last frame of the unanswered request, id in hex, followed by its
        // bytes.
        QCOMPARE(mLog.lines(WarnLevel), QStringList{warning});
    }

    void unknownImageStateAborts()
    {
        ImageUpgrade upgrade(imageSender());
        QSignalSpy states(&upgrade, &ImageUpgrade::newUpgradeState);
        CanCommand command;
        upgrade.start(Slave, image(10), 0);
        // 7 is no state the step knows, so it emits "Abort upgrading", logs the value, returns
        // Remove and sends nothing.
        upgrade.setState(7);
        QCOMPARE(upgrade.step(command), ImageUpgrade::Outcome::Remove);
        QCOMPARE(texts(states), QStringList{"Abort upgrading"});
        QCOMPARE(mLog.lines(WarnLevel), QStringList{"unknow upgrade state: 7"});
        QVERIFY(mSent.isEmpty());
    }

    // Through the service: reads are refused while a record upgrade runs,
    // record answers reach it, and an image job goes through the queue.
    void serviceRefusesReadsDuringRecordUpgrade()
    {
        // FakeVci is a shared instance, so frames transmitted by earlier slots are cleared first.
        FakeVci::instance().reset();
        SignalValues values;
        CanService service(FakeVci::functions(), &values);
        QCOMPARE(service.initService(4, 0, true, 0, 250), 0);
        QSignalSpy finished(&service, &CanService::upgradeFinished);
        service.startRecordUpgrade({"S1070000AABBCC\r\n"}, 1, hex("5630313032"));
        int value = 0;
        QDateTime time;
        QByteArray text;
        // While a record upgrade runs, every read is refused with UpgradeRunning instead of going
        // onto the bus.
        QCOMPARE(service.readParameter(Slave, 4, value), CanService::UpgradeRunning);
        QCOMPARE(service.readDeviceTime(Slave, time), CanService::UpgradeRunning);
        QCOMPARE(service.readFirmwareVersion(Slave, text), CanService::UpgradeRunning);
        QCOMPARE(service.readBatteryCode(Slave, text), CanService::UpgradeRunning);
        QCOMPARE(service.readModelCode(Slave, text), CanService::UpgradeRunning);
        // The service's own timer drives the upgrade, so the first request only shows up in the
        // fake's log after it fires.
        QTRY_VERIFY(FakeVci::instance().transmitted().contains("0001ff00: "));
        service.OnNewCanFrame(0x00018003, hex("55563031303200"), 0);
        QCOMPARE(service.upgradeState(), CanService::US_INQUIRE_BOOT);
        // The low byte 0x1C is battery 28, not the upgrade's device, so this frame does not move
        // the state.
        service.OnNewCanFrame(0x0002801C, hex("0000"), 0); // battery 28: dropped
        QCOMPARE(service.upgradeState(), CanService::US_INQUIRE_BOOT);
        service.stopRecordUpgrade();
        // After stopping, reads go to the bus again; the fake gives no answer, so the result is
        // NoAnswer.
        QCOMPARE(service.readFirmwareVersion(Slave, text), CanService::NoAnswer);
        QCOMPARE(finished.count(), 0);
        service.closeService();
    }

    void serviceRunsOneImageJobAtATime()
    {
        FakeVci::instance().reset();
        SignalValues values;
        CanService service(FakeVci::functions(), &values);
        QCOMPARE(service.initService(4, 0, true, 0, 250), 0);
        QSignalSpy finished(&service, &CanService::upgradeFinished);
        QSignalSpy states(&service, &CanService::newUpgradeState);
        // Two jobs are handed over, one for device 5 and one for Slave, but only one prepare frame
        // is transmitted.
        service.startImageUpgrade(5, image(10), 0);
        service.startImageUpgrade(Slave, image(10), int(Checksum::crc32(image(10))));
        QTRY_COMPARE(FakeVci::instance().transmitted(), QStringList{"02a50380: aa 55 ff ff ff ff ff ff"});
        // A negative prepare answer from device 5 is ignored, so the job in progress is the one
        // for Slave.
        service.OnNewCanFrame(0x02A58005, hex("31"), 0); // not the target
        QVERIFY(service.imageUpgradeRunning());
        service.OnNewCanFrame(0x02A58003, hex("aa"), 0);
        // After the prepare answer the first package follows: 10 bytes give two data frames and a
        // trailer, making four frames in all.
        QTRY_COMPARE(FakeVci::instance().transmitted().size(), 4);
        service.stopImageUpgrade();
        QVERIFY(!service.imageUpgradeRunning());
        // After stopping, a negative package answer neither finishes the upgrade nor adds a state
        // text.
        service.OnNewCanFrame(0x03A58003, hex("00"), 0);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(texts(states), (QStringList{"Preparing upgrade", "Transfering package"}));
        service.closeService();
    }
};

QTEST_MAIN(TestCanUpgrade)
#include "tst_canupgrade.moc"
