/*
 * Exercises how the firmware upgrade dialog checks .bin and S-record files, and how the firmware
 * page reacts to START, STOP and its trace output. The page talks to a CanService whose adapter is
 * the scripted FakeVci. A file the dialog accepts is passed on through an overloaded confirmedPath
 * signal: one form carries the raw image, the other the kept record lines, a check value and the
 * revision. Each test starts with the fake adapter and the log capture cleared. Tests that drive
 * the page read its outcome from the trace text, the status label and the frames the adapter
 * recorded.
 */
#include "../can/FakeVci.h"
#include "Checksum.h"
#include "FirmwareFiles.h"
#include "LogCapture.h"
#include "SrecCat.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "logging/Log.h"
#include "ui/UiFirmware.h"
#include "ui/UiFirmwareUpdateDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <memory>

using namespace Logging;

namespace {

using BinSignal = void (UiFirmwareUpdateDialog::*)(QString, QByteArray);
using S19Signal = void (UiFirmwareUpdateDialog::*)(QString, QStringList, uint, QByteArray);

// Turns a hex digit string into raw bytes for a scripted incoming frame.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

// The upgrade dialog's reading of files and the firmware page's controls,
// over a CAN service whose adapter is scripted.
class TestUiFirmware : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mDir;
    LogCapture mLog;
    // Created before mCan, which is given its raw pointer, and reset after it in cleanupTestCase.
    std::unique_ptr<SignalValues> mSignals;
    std::unique_ptr<CanService> mCan;

    // Writes content under the temporary directory and returns the full path. An open failure is
    // not checked here, but it shows up later when the dialog reads the file.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = mDir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }

    // Lines are joined with no separator because each S-record line already carries its own CRLF.
    QByteArray s19(const QStringList &lines) { return lines.join(QString()).toLatin1(); }

    QString trace(UiFirmware &page) const { return page.findChild<QTextEdit *>()->toPlainText(); }

    // Returns the first label showing one of the four outcome words, or an empty string if none
    // does.
    QString result(UiFirmware &page) const
    {
        for (QLabel *label : page.findChildren<QLabel *>()) {
            const QString text = label->text();
            if (text == "SUCCESS" || text == "FAILED" || text == "SENDING" || text == "STOPPED")
                return text;
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        Logger::instance().setLevel(TraceLevel);
        FakeVci::instance().reset();
        mSignals = std::make_unique<SignalValues>();
        mCan = std::make_unique<CanService>(FakeVci::functions(), mSignals.get());
        // One service is shared by every test. init resets only the fake adapter's script and log
        // between tests.
        QCOMPARE(mCan->initService(4, 0, true, 0, 250), 0);
    }
    void cleanupTestCase()
    {
        mCan->closeService();
        mCan.reset();
        mSignals.reset();
    }
    void init()
    {
        // Clears recorded frames and scripted answers, so transmitted() in each test counts only
        // its own frames.
        FakeVci::instance().reset();
        mLog.clear();
    }

    void binaryFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QString>("error");
        // The revision is the first five bytes of the image.
        QTest::newRow("image") << "a.bin" << QByteArray("BL100rest of it") << true << "BL100" << QString();
        // A zero byte cuts the revision short: "BL" followed by a zero byte gives "BL".
        QTest::newRow("zero in the boot version") << "b.bin"
                                                  << QByteArray("BL\0"
                                                                "00",
                                                                5)
                                                  << true << "BL" << QString();
        QTest::newRow("four bytes") << "c.bin" << QByteArray("BL10") << false << QString()
                                    << "c.bin is too short for a firmware image: it needs at least 5 bytes.";
        // The extension check is case-sensitive, so ".BIN" is refused.
        QTest::newRow("upper-case extension")
            << "d.BIN" << QByteArray("BL100") << false << QString() << "d.BIN is not a .bin or .s19 file.";
        // Package numbers are 16 bits: from 0 on CAN, from 1 on the serial line.
        const int most = 65535 * 248;
        // 65535 × 248 = 16252680 bytes is accepted, and one byte more is refused.
        QTest::newRow("65,535 packages")
            << "e.bin" << FirmwareFiles::image("BL100", "V3", most) << true << "BL100" << QString();
        QTest::newRow("one package over")
            << "f.bin" << FirmwareFiles::image("BL100", "V3", most + 1) << false << QString()
            << "f.bin is too large: an image can have at most 65535 packages of 248 bytes (16252680 bytes).";
    }
    void binaryFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        QFETCH(QString, revision);
        QFETCH(QString, error);
        const QString path = write(name, content);
        UiFirmwareUpdateDialog dialog("V1.0");
        // The cast picks the QString/QByteArray overload of confirmedPath, since QSignalSpy cannot
        // take an overloaded member pointer directly.
        QSignalSpy confirmed(&dialog, static_cast<BinSignal>(&UiFirmwareUpdateDialog::confirmedPath));
        QCOMPARE(dialog.choose(path), accepted);
        QCOMPARE(dialog.newRevision(), revision);
        QCOMPARE(dialog.errorText(), error);
        QCOMPARE(dialog.path(), accepted ? path : QString());
        // Confirm is invoked by name as a slot. It must emit only for an accepted file, with the
        // file's bytes unchanged as the second argument.
        QMetaObject::invokeMethod(&dialog, "OnClickConfirm");
        QCOMPARE(confirmed.count(), accepted ? 1 : 0);
        if (accepted)
            QCOMPARE(confirmed.at(0).at(1).toByteArray(), content);
    }

    void unreadableFileIsRefused()
    {
        UiFirmwareUpdateDialog dialog("V1.0");
        const QString path = mDir.filePath("missing.bin");
        QVERIFY(!dialog.choose(path));
        QCOMPARE(dialog.errorText(), QStringLiteral("Cannot open missing.bin."));
        // Besides the dialog text, an info-level log line names the full path.
        QCOMPARE(mLog.lines(InfoLevel).last(),
                 "UiFirmwareUpdateDialog::parseBinData: failed to open bin file: " + path);
    }

    void recordFile()
    {
        const QStringList lines = FirmwareFiles::s19Lines(FirmwareFiles::image("BL100", "V3.00", 40));
        // Whitespace and blank lines after the end record do not make the file invalid.
        const QString path = write("good.s19", s19(lines) + "\r\n  \n");
        UiFirmwareUpdateDialog dialog("V1.0");
        QSignalSpy confirmed(&dialog, static_cast<S19Signal>(&UiFirmwareUpdateDialog::confirmedPath));
        QVERIFY(dialog.choose(path));
        QCOMPARE(dialog.newRevision(), QStringLiteral("BL100V3"));
        QMetaObject::invokeMethod(&dialog, "OnClickConfirm");
        QCOMPARE(confirmed.count(), 1);
        // A 40-byte image leaves 3 lines to send. The signal carries exactly those lines, their
        // check value and the revision as bytes.
        const QStringList kept = FirmwareFiles::keptLines(lines);
        QCOMPARE(kept.size(), 3);
        QCOMPARE(confirmed.at(0).at(1).toStringList(), kept);
        QCOMPARE(confirmed.at(0).at(2).toUInt(), FirmwareFiles::checkValue(kept));
        QCOMPARE(confirmed.at(0).at(3).toByteArray(), QByteArray("BL100V3"));
    }

    // Nothing of a damaged file reaches the battery: the dialog says why.
    void damagedRecordFiles_data()
    {
        const QStringList good = FirmwareFiles::s19Lines(FirmwareFiles::image("BL100", "V3.00", 40));
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QStringList badSum = good;
        // Each line ends in CRLF, so the two characters before it are the record checksum;
        // overwriting them with "00" must make the checksum fail.
        badSum[2].replace(badSum[2].size() - 4, 2, "00");
        QTest::newRow("checksum") << s19(badSum)
                                  << "bad.s19 is damaged at line 3: it is not a valid S-record.";
        QStringList badDigit = good;
        badDigit[1][14] = 'G';
        QTest::newRow("not hex") << s19(badDigit)
                                 << "bad.s19 is damaged at line 2: it is not a valid S-record.";
        QStringList badCount = good;
        // Dropping one hex byte makes the line shorter than its count field says.
        badCount[1].remove(10, 2);
        QTest::newRow("byte count") << s19(badCount)
                                    << "bad.s19 is damaged at line 2: it is not a valid S-record.";
        QTest::newRow("cut short") << s19(good.mid(0, 3))
                                   << "bad.s19 has no end record (S7, S8 or S9): the file may be cut short.";
        QTest::newRow("cut in a line")
            << s19(good.mid(0, 3)).left(60) << "bad.s19 is damaged at line 2: it is not a valid S-record.";
        // Keeps only the header and end record, so no record carries data.
        QTest::newRow("no data") << s19({good.first(), good.last()})
                                 << "bad.s19 holds no S1, S2, S3 or S5 record.";
        // A damaged line that is no record at all, or one of no known type,
        // would leave a gap in the image.
        const QString atLine3 = "bad.s19 is damaged at line 3: it is not a valid S-record.";
        const QList<QPair<const char *, QString>> damaged = {
            {"X3 instead of S3", "X" + good[2].mid(1)},
            {"lower-case s3", "s" + good[2].mid(1)},
            {"blank before S3", " " + good[2]},
            {"type S4", "S4" + good[2].mid(2)},
            {"S3 too short for its address", "S3030004F8\r\n"},
            {"S1 too short for its address", "S1020DF0\r\n"},
            {"text", "garbage line\r\n"},
        };
        for (const auto &row : damaged) {
            QStringList lines = good;
            lines[2] = row.second;
            QTest::newRow(row.first) << s19(lines) << atLine3;
        }
        QStringList badHeader = good;
        // The header record is checked as strictly as the data records.
        badHeader[0].replace(badHeader[0].size() - 4, 2, "00");
        QTest::newRow("S0 checksum") << s19(badHeader)
                                     << "bad.s19 is damaged at line 1: it is not a valid S-record.";
    }
    void damagedRecordFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        const QString path = write("bad.s19", content);
        UiFirmwareUpdateDialog dialog("V1.0");
        QSignalSpy confirmed(&dialog, static_cast<S19Signal>(&UiFirmwareUpdateDialog::confirmedPath));
        QVERIFY(!dialog.choose(path));
        QCOMPARE(dialog.errorText(), error);
        QCOMPARE(dialog.path(), QString());
        QMetaObject::invokeMethod(&dialog, "OnClickConfirm");
        QCOMPARE(confirmed.count(), 0);
    }

    // A file made by srec_cat is read as the records it holds; without its
    // end record it counts as cut short.
    void referenceRecordFile()
    {
        // srec_cat is an external tool, so this test is skipped where it is absent.
        if (!SrecCat::available())
            QSKIP("srec_cat is not available");
        const QByteArray image = FirmwareFiles::image("BL100", "V3.01.00-LFP16S", 600);
        const QString path = mDir.filePath("reference.s19");
        QVERIFY(SrecCat::convert(image, mDir.filePath("reference.bin"), path));
        UiFirmwareUpdateDialog dialog("V1.0");
        QSignalSpy confirmed(&dialog, static_cast<S19Signal>(&UiFirmwareUpdateDialog::confirmedPath));
        QVERIFY2(dialog.choose(path), qPrintable(dialog.errorText()));
        QCOMPARE(dialog.newRevision(), QStringLiteral("BL100V3"));
        QMetaObject::invokeMethod(&dialog, "OnClickConfirm");
        const QStringList lines = confirmed.at(0).at(1).toStringList();
        // A 600-byte image in 16-byte records gives 37 full records plus one of 8 bytes (38), and
        // the S5 count makes 39.
        QCOMPARE(lines.size(), 600 / 16 + 1 + 1); // data records and the S5 count
        QByteArray data;
        for (const QString &line : lines) {
            if (line.startsWith("S3"))
                data += QByteArray::fromHex(line.mid(12, line.trimmed().size() - 14).toLatin1());
        }
        QCOMPARE(data, image);
        QCOMPARE(confirmed.at(0).at(2).toUInt(), FirmwareFiles::checkValue(lines));

        // The extra false argument leaves out the end record, so the same data must now be refused
        // as cut short.
        QVERIFY(SrecCat::convert(image, mDir.filePath("open.bin"), mDir.filePath("open.s19"), false));
        QVERIFY(!dialog.choose(mDir.filePath("open.s19")));
        QCOMPARE(dialog.errorText(),
                 QStringLiteral("open.s19 has no end record (S7, S8 or S9): the file may be cut short."));
    }

    // A record file without an 0x08 address keeps the version read before.
    void versionOfAnEarlierParseIsKept()
    {
        UiFirmwareUpdateDialog dialog("V1.0");
        QVERIFY(dialog.choose(write("first.s19", s19(FirmwareFiles::s19Lines("BL100V3.00")))));
        // This file's data lies at 0x10000000, not at an 0x08 address, so it carries no version.
        // The revision from first.s19 stays, while a fresh dialog shows none.
        QVERIFY(dialog.choose(write("other.s19", s19(FirmwareFiles::s19Lines("xyz", 0x10000000)))));
        QCOMPARE(dialog.newRevision(), QStringLiteral("BL100V3"));
        UiFirmwareUpdateDialog fresh("V1.0");
        QVERIFY(fresh.choose(mDir.filePath("other.s19")));
        QCOMPARE(fresh.newRevision(), QString());
    }

    // A typed path is read on CONFIRM; one that cannot be used keeps the
    // dialog open and sends nothing.
    void typedPath()
    {
        UiFirmwareUpdateDialog dialog("V1.0");
        QSignalSpy confirmed(&dialog, static_cast<BinSignal>(&UiFirmwareUpdateDialog::confirmedPath));
        dialog.show();
        dialog.setPath(write("typed.bin", "BL100abc"));
        // A readable typed path is used on CONFIRM: the signal fires and the dialog hides.
        QMetaObject::invokeMethod(&dialog, "OnClickConfirm");
        QCOMPARE(confirmed.count(), 1);
        QVERIFY(!dialog.isVisible());
        dialog.show();
        dialog.setPath(mDir.filePath("nothing.bin"));
        // A missing file leaves the signal count at 1 and the dialog visible, showing why.
        QMetaObject::invokeMethod(&dialog, "OnClickConfirm");
        QCOMPARE(confirmed.count(), 1);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.errorText(), QStringLiteral("Cannot open nothing.bin."));
    }

    void startWithoutAFile()
    {
        UiFirmware page(nullptr, mCan.get());
        page.Slot_ShowMonitorData(3);
        // Each start path stops at its first missing input and writes one trace line. A port name
        // alone is not enough for the serial upgrade without a file.
        page.OnClickStart();
        QCOMPARE(trace(page), QStringLiteral("upgradeByCan: Please select a upgrade file first.\n"));
        page.OnClickReadBootVersion();
        QVERIFY(trace(page).contains("OnClickReadBootVersion: Please select a bin upgrade file first."));
        page.upgradeByUart();
        QVERIFY(trace(page).contains("UiFirmware::upgradeByUart: Please select a com port first."));
        page.OnNewComPort("/dev/null-port");
        page.upgradeByUart();
        QVERIFY(trace(page).contains("UiFirmware::upgradeByUart: Please select a upgrade file first."));
        // Waits so that any queued frame would have reached the fake adapter before checking that
        // none did.
        QTest::qWait(100);
        QVERIFY(FakeVci::instance().transmitted().isEmpty());
        QCOMPARE(page.running(), UiFirmware::Running::None);
    }

    // START with an image asks for the boot version first; another boot
    // version ends it before anything is sent.
    void bootVersionMismatch()
    {
        UiFirmware page(nullptr, mCan.get());
        page.Slot_ShowMonitorData(3);
        page.OnConfirmPath("x.bin", QByteArray("BL100abcdef"));
        // Scripts the fake adapter's response to the boot version query frame.
        FakeVci::instance().answer(0x01A50380, {});
        page.OnClickStart();
        QCOMPARE(result(page), QStringLiteral("SENDING"));
        // The query sent is the only frame so far. QTRY waits because sending does not happen
        // synchronously with START.
        QTRY_COMPARE(FakeVci::instance().transmitted(), QStringList{"01a50380: aa 55 42 4c 31 30 30 ff"});
        // The reply is fed straight into the service. It reports a boot version that does not
        // match the file's (BL101 against BL100), as the trace line shows.
        mCan->OnNewCanFrame(0x01A58003, hex("aa424c313031"), 0);
        QVERIFY(trace(page).contains("boot version not match: bord: BL101; file: BL100."));
        QCOMPARE(result(page), QStringLiteral("FAILED"));
        QCOMPARE(page.running(), UiFirmware::Running::None);
        QTest::qWait(100);
        // After the mismatch no upgrade frame follows the query.
        QCOMPARE(FakeVci::instance().transmitted().size(), 1);
    }

    void unansweredBootVersionFails()
    {
        UiFirmware page(nullptr, mCan.get());
        page.Slot_ShowMonitorData(3);
        page.OnConfirmPath("x.bin", QByteArray("BL100abcdef"));
        page.OnClickStart();
        // With no scripted answer the query goes unanswered, and the page must give up on its own
        // within 4 s.
        QTRY_COMPARE_WITH_TIMEOUT(result(page), QStringLiteral("FAILED"), 4000);
        QVERIFY(trace(page).contains("no answer to the boot version query."));
    }

    // The trace keeps the last 20,000 lines, one a frame, however many
    // frames an upgrade sends: its memory is bounded.
    void traceHoldsTheLastFramesOnly()
    {
        UiFirmware page(nullptr, mCan.get());
        const int frames = 25000;
        // Feeds 25000 sent lines plus a received line whenever i % 37 == 36 (675 of them), 25675
        // lines in all.
        for (int i = 0; i < frames; ++i) {
            page.OnNewBinData(QStringLiteral("sent %1").arg(i), false);
            if (i % 37 == 36)
                page.OnNewData(QStringLiteral("received %1").arg(i));
        }
        const QStringList lines = trace(page).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() <= 20000, qPrintable(QString::number(lines.size())));
        // The lower bound allows a little slack below 20000, but the newest sent line must be last
        // and the oldest dropped.
        QVERIFY(lines.size() >= 19990);
        QCOMPARE(lines.last(), QStringLiteral("sent %1").arg(frames - 1));
        QVERIFY(!lines.contains(QStringLiteral("sent 0")));
    }

    // STOP ends the running upgrade and does not call it a success.
    void stopIsNoSuccess()
    {
        UiFirmware page(nullptr, mCan.get());
        page.Slot_ShowMonitorData(3);
        // Hands the page one record line with check value 1, so START takes the record path over
        // CAN.
        page.OnConfirmPath("x.s19", {"S1070000AABBCC\r\n"}, 1, "BL100V3");
        page.OnClickStart();
        QCOMPARE(page.running(), UiFirmware::Running::CanRecord);
        QCOMPARE(mCan->upgradeState(), CanService::US_REQUEST_BOOT);
        // Moves the progress bar away from 0 so that its reset by STOP can be seen.
        page.findChild<QProgressBar *>()->setValue(40);
        // The refresh button acts as STOP: the service returns to idle, and the page shows STOPPED
        // and progress 0, not SUCCESS.
        page.OnClickRefresh();
        QCOMPARE(mCan->upgradeState(), CanService::US_IDLE);
        QCOMPARE(result(page), QStringLiteral("STOPPED"));
        QCOMPARE(page.findChild<QProgressBar *>()->value(), 0);
    }
};

QTEST_MAIN(TestUiFirmware)
#include "tst_uifirmware.moc"
