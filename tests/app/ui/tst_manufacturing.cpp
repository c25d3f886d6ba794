/*
 * Tests the manufacturing page against FakeVci, a scripted adapter. Each test scripts answers with
 * mVci.answer, keyed by request identifier, and invokes a page slot by name. It then checks the
 * frames the adapter recorded as transmitted, the result label, the pass/failed counts and the
 * warning lines captured by LogCapture. init builds a fresh SignalValues, CanService and page for
 * every test, shows battery 3 and clears the log, so only a test's own warnings are compared.
 * cleanup destroys these objects in the reverse order of their creation.
 */
#include "BroadcastFrames.h"
#include "FakeVci.h"
#include "LogCapture.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "logging/Log.h"
#include "ui/UiManufacturing.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <memory>

using namespace Logging;

// The manufacturing page over a scripted adapter.
namespace {
// The address the page monitors. deviceIdWrite checks that the page still shows this battery after
// a new id has been written.
const uchar Battery = 3;

// The six answer frames of a code read: part number, six bytes.
QVector<VciFrame> codeParts(quint32 answerId, const QByteArray &code)
{
    // Zero bytes pad the code to 36, six parts of six. The padding count assumes a code of at most
    // 36 bytes; the rows here use at most 10. For example, "OVX48100-1" gives part 1 "OVX481",
    // part 2 "00-1" plus two zeros, and parts 3 to 6 all zeros.
    const QByteArray padded = code + QByteArray(36 - code.size(), '\0');
    QVector<VciFrame> frames;
    for (int part = 1; part <= 6; ++part)
        frames << frame(answerId, char(part) + padded.mid((part - 1) * 6, 6) + '\0');
    return frames;
}

// invokeMethod returns false when the object has no invokable of that name, so a misspelled slot
// fails the test. The QVERIFY failure returns from this helper only, but the test is still
// recorded as failed.
void invoke(QObject *page, const char *slot)
{
    QVERIFY(QMetaObject::invokeMethod(page, slot));
}
} // namespace

class TestManufacturing : public QObject
{
    Q_OBJECT

    FakeVci &mVci = FakeVci::instance();
    // Holds the logged lines. warnings() keeps only the WarnLevel ones.
    LogCapture mLog;
    std::unique_ptr<SignalValues> mSignals;
    std::unique_ptr<CanService> mService;
    std::unique_ptr<UiManufacturing> mPage;

    QStringList warnings() const { return mLog.lines(WarnLevel); }
    QString counts() const
    {
        // Formats the counts as "pass/failed", for example "1/0" after one passing operation.
        return QStringLiteral("%1/%2").arg(mPage->passCount()).arg(mPage->failedCount());
    }

private slots:
    void initTestCase() { Logger::instance().setLevel(InfoLevel); }

    void init()
    {
        // FakeVci is a process-wide instance. Resetting it before the service is created keeps
        // scripted answers and transmitted frames from an earlier test out of this one.
        mVci.reset();
        mSignals = std::make_unique<SignalValues>();
        mService = std::make_unique<CanService>(FakeVci::functions(), mSignals.get());
        // initService reports success as 0. The tests never read the returned page state if this
        // fails, because QCOMPARE returns from init.
        QCOMPARE(mService->initService(4, 0, true, 0, 250), 0);
        mPage = std::make_unique<UiManufacturing>(mService.get(), mSignals.get());
        // Points the page at battery 3. Requests below are therefore addressed to it.
        mPage->Slot_ShowMonitorData(Battery);
        // Cleared after setup, so any lines logged while building the page never show up in
        // warnings().
        mLog.clear();
    }
    void cleanup()
    {
        // The page is destroyed first because it was built over the service and the signals, and
        // the service in turn was built over the signals.
        mPage.reset();
        mService.reset();
        mSignals.reset();
    }

    // Checks the defaults of a fresh page: PASS with the passing style sheet, no counts, device id
    // "01", a preset serial and an empty model field.
    void startsWithPassAndNoCounts()
    {
        QCOMPARE(mPage->resultLabel()->text(), QStringLiteral("PASS"));
        QCOMPARE(mPage->resultLabel()->styleSheet(), UiManufacturing::resultStyleSheet(true));
        QCOMPARE(counts(), QStringLiteral("0/0"));
        QCOMPARE(mPage->findChild<QLabel *>(QStringLiteral("ManufacturingPassLabel"))->text(),
                 QStringLiteral("0"));
        QCOMPARE(mPage->deviceIdField()->text(), QStringLiteral("01"));
        QCOMPARE(mPage->serialField()->text(), QStringLiteral("DE20210520001"));
        QVERIFY(mPage->modelField()->text().isEmpty());
    }

    // Sent to identifier 0, confirmed from the new address; the page's
    // own battery stays.
    void deviceIdWrite_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered from 5") << true;
        QTest::newRow("silent") << false;
    }
    // In the answered row the reply comes from identifier 0x18008005, which the test comment calls
    // the new address. In the silent row nothing answers, so the write ends NG and logs one
    // warning.
    void deviceIdWrite()
    {
        QFETCH(bool, answered);
        if (answered)
            mVci.answer(0, {frame(0x18008005, QByteArray::fromHex("0100000000000000"))});
        mPage->deviceIdField()->setText(QStringLiteral("05"));
        invoke(mPage.get(), "OnClickWriteDeviceId");
        // FakeVci records each sent frame as "identifier: payload bytes". The new id 5 travels as
        // one byte to identifier 0.
        QCOMPARE(mVci.transmitted(), QStringList("00000000: 05"));
        QCOMPARE(mPage->resultLabel()->text(), answered ? QStringLiteral("PASS") : QStringLiteral("NG"));
        QCOMPARE(mPage->resultLabel()->styleSheet(), UiManufacturing::resultStyleSheet(answered));
        QCOMPARE(counts(), answered ? QStringLiteral("1/0") : QStringLiteral("0/1"));
        // Writing an id does not move the page: it keeps monitoring battery 3 whatever the
        // outcome.
        QCOMPARE(mPage->deviceId(), uint(Battery));
        QCOMPARE(warnings(),
                 answered ? QStringList()
                          : QStringList("UiManufacturing::OnClickWriteDeviceId: failed to set device ID."));
    }

    // No battery holds an address above 27: Increase stops there and such
    // an address is never sent.
    void addressesNoBatteryCanHold()
    {
        // Increase stops at 27. The second press leaves the text unchanged and marks the field as
        // refused.
        QLineEdit *field = mPage->deviceIdField();
        field->setText(QStringLiteral("26"));
        invoke(mPage.get(), "OnClickIncreaseDeviceId");
        QCOMPARE(field->text(), QStringLiteral("27"));
        invoke(mPage.get(), "OnClickIncreaseDeviceId");
        QCOMPARE(field->text(), QStringLiteral("27"));
        QCOMPARE(field->styleSheet(), UiManufacturing::refusedFieldStyleSheet());
        // The field takes "28" on its way to a valid number; Write refuses it.
        field->clear();
        // Typing "280" leaves "28" in the field, because the trailing 0 is not taken. Typing also
        // drops the refused mark, as the empty style sheet shows.
        QTest::keyClicks(field, QStringLiteral("280"));
        QCOMPARE(field->text(), QStringLiteral("28"));
        QCOMPARE(field->styleSheet(), QString());
        invoke(mPage.get(), "OnClickWriteDeviceId");
        QCOMPARE(field->styleSheet(), UiManufacturing::refusedFieldStyleSheet());
        field->clear();
        // An empty field on Write sends nothing and adds no warning; the log holds only the two
        // lines checked below. qWait gives any queued send time to reach the adapter before the
        // transmitted list is checked.
        invoke(mPage.get(), "OnClickWriteDeviceId");
        QTest::qWait(100);
        QVERIFY(mVci.transmitted().isEmpty());
        QCOMPARE(counts(), QStringLiteral("0/0"));
        QCOMPARE(warnings(),
                 QStringList({"UiManufacturing::OnClickIncreaseDeviceId: no battery address above 27.",
                              "UiManufacturing::OnClickWriteDeviceId: no battery can hold address: 28"}));
    }

    void serialWriteSendsSixFrames()
    {
        // Only the serial write request is answered. Its reply confirms the whole six-frame write,
        // which counts as one pass.
        mVci.answer(0x18A00380, {frame(0x18A08003, QByteArray::fromHex("0100000000000000"))});
        const QString code = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
        mPage->serialField()->setText(code);
        invoke(mPage.get(), "OnClickWriteSerial");
        // The 32 characters split as 5 x 6 + 2. Frames 1 to 5 carry six characters each, and frame
        // 6 carries "45" followed by four zero bytes. Write frames are seven bytes: the part
        // number and six code bytes.
        QCOMPARE(mVci.transmitted(),
                 QStringList({"18a00380: 01 41 42 43 44 45 46", "18a00380: 02 47 48 49 4a 4b 4c",
                              "18a00380: 03 4d 4e 4f 50 51 52", "18a00380: 04 53 54 55 56 57 58",
                              "18a00380: 05 59 5a 30 31 32 33", "18a00380: 06 34 35 00 00 00 00"}));
        QCOMPARE(counts(), QStringLiteral("1/0"));
        // An empty field sends nothing and counts nothing.
        mPage->modelField()->clear();
        invoke(mPage.get(), "OnClickWriteModel");
        // Still the six serial frames: the empty model field sent nothing, and the counts stay at
        // 1/0.
        QCOMPARE(mVci.transmitted().size(), 6);
        QCOMPARE(counts(), QStringLiteral("1/0"));
    }

    // Both rows hit the same refusal: one code has characters outside Latin-1, the other is one
    // character over the limit of 32.
    void codesNotWritableAsTyped_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("outside Latin-1")
            << QByteArray("OnClickWriteSerial") << QStringLiteral("DE2021电池")
            << "UiManufacturing::OnClickWriteSerial: not 32 Latin-1 characters or "
               "fewer, nothing written: DE2021电池";
        QTest::newRow("33 characters")
            << QByteArray("OnClickWriteModel") << QString(33, 'M')
            << "UiManufacturing::OnClickWriteModel: not 32 Latin-1 characters or fewer, "
               "nothing written: " +
                   QString(33, 'M');
    }
    // Whatever the reason for a refusal, nothing is sent, the field is marked, nothing is counted
    // and exactly one warning names the slot and the code.
    void codesNotWritableAsTyped()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QString, code);
        QFETCH(QString, line);
        QLineEdit *field = slot.contains("Serial") ? mPage->serialField() : mPage->modelField();
        field->setText(code);
        invoke(mPage.get(), slot.constData());
        QTest::qWait(100);
        QVERIFY(mVci.transmitted().isEmpty());
        QCOMPARE(field->styleSheet(), UiManufacturing::refusedFieldStyleSheet());
        QCOMPARE(counts(), QStringLiteral("0/0"));
        QCOMPARE(warnings(), QStringList(line));
    }

    // An empty increased column marks a refused increase. The trailing digit run is incremented
    // and may grow, so 999 becomes 1000. A refusal comes from having no trailing digits, from
    // being too short, or from outgrowing 32 characters: 29 letters plus "1000" would be 33.
    void serialIncrease_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("increased"); // empty: refused
        QTest::newRow("running number") << "DE20210520001"
                                        << "DE20210520002";
        QTest::newRow("carry") << "DE20210520999"
                               << "DE202105201000";
        QTest::newRow("no number at the end") << "DE2021ABC"
                                              << "";
        QTest::newRow("too short") << "12"
                                   << "";
        QTest::newRow("would outgrow 32") << QString(29, 'A') + "999"
                                          << "";
    }
    void serialIncrease()
    {
        QFETCH(QString, code);
        QFETCH(QString, increased);
        mPage->serialField()->setText(code);
        invoke(mPage.get(), "OnClickIncreaseSerial");
        // A refused increase leaves the field as typed and logs exactly one warning. A successful
        // one logs none.
        QCOMPARE(mPage->serialField()->text(), increased.isEmpty() ? code : increased);
        QCOMPARE(warnings().size(), increased.isEmpty() ? 1 : 0);
    }

    // The code up to its first zero byte; a battery without a code gives
    // an empty field and PASS.
    void codeReads_data()
    {
        // QByteArray("") is empty but not null, so the "serial empty" row is still answered. Only
        // QByteArray() means no answer.
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<quint32>("request");
        QTest::addColumn<QByteArray>("code"); // null: no answer
        QTest::addColumn<QString>("shown");
        QTest::newRow("serial") << QByteArray("OnClickReadSerial") << 0x18E40380u << QByteArray("OVX48100-1")
                                << "OVX48100-1";
        QTest::newRow("serial empty")
            << QByteArray("OnClickReadSerial") << 0x18E40380u << QByteArray("") << "";
        // The zero byte ends the code, so the trailing "XY" never reaches the field.
        QTest::newRow("model") << QByteArray("OnClickReadModel") << 0x18E50380u << QByteArray("LFP\0XY", 6)
                               << "LFP";
        QTest::newRow("model silent")
            << QByteArray("OnClickReadModel") << 0x18E50380u << QByteArray() << "keep";
    }
    void codeReads()
    {
        QFETCH(QByteArray, slot);
        QFETCH(quint32, request);
        QFETCH(QByteArray, code);
        QFETCH(QString, shown);
        if (!code.isNull())
            mVci.answer(request, codeParts(request - 0x0380 + 0x8003, code));
        QLineEdit *field = slot.contains("Serial") ? mPage->serialField() : mPage->modelField();
        // Prefilled so the silent row can show that an unanswered read leaves the field untouched.
        field->setText(QStringLiteral("keep"));
        invoke(mPage.get(), slot.constData());
        QCOMPARE(field->text(), shown);
        // An unanswered read counts as failed (0/1) and warns once. An answered read passes even
        // when the code is empty.
        QCOMPARE(counts(), code.isNull() ? QStringLiteral("0/1") : QStringLiteral("1/0"));
        QCOMPARE(warnings().size(), code.isNull() ? 1 : 0);
    }

    void clearHistoryEnergy()
    {
        // One answer is scripted for two identical requests. The first clear passes, the second
        // goes unanswered, which gives 1/1 and a single warning.
        mVci.answer(0x18F00380, {frame(0x18F08003, QByteArray::fromHex("d201000000000000"))});
        invoke(mPage.get(), "OnClickClearHistoryEnergy");
        invoke(mPage.get(), "OnClickClearHistoryEnergy");
        QCOMPARE(mVci.transmitted(), QStringList({"18f00380: d2 00 00 00 00", "18f00380: d2 00 00 00 00"}));
        QCOMPARE(counts(), QStringLiteral("1/1"));
        QCOMPARE(warnings(),
                 QStringList("UiManufacturing::OnClickClearHistoryEnergy: failed to clear history energy."));
    }

    // NG while the battery is offline or its clock still waits to be set.
    void clockIndicator()
    {
        // The field is read-only and only ever shows OK or NG.
        QLineEdit *time = mPage->timeField();
        QVERIFY(time->isReadOnly());
        invoke(mPage.get(), "OnCheckSyncResult");
        QCOMPARE(time->text(), QStringLiteral("NG"));
        // The broadcast frame is fed straight into SignalValues, bypassing the adapter. After it,
        // the service holds a pending clock sync for battery 3 and the indicator stays NG.
        mSignals->OnNewCanFrame(0x2008000u | Battery, BroadcastFrames::data("0000000000000001"), 0);
        QVERIFY(mService->isClockSyncPending(Battery));
        invoke(mPage.get(), "OnCheckSyncResult");
        QCOMPARE(time->text(), QStringLiteral("NG"));
        // Once the clock request is answered and OnUpdateRTCDevs has run, the sync is no longer
        // pending and the check turns OK. The check itself is never counted, so the counts stay at
        // 0/0.
        mVci.answer(0x18830380, {frame(0x18838003, QByteArray::fromHex("0100000000000000"))});
        mService->OnUpdateRTCDevs();
        invoke(mPage.get(), "OnCheckSyncResult");
        QCOMPARE(time->text(), QStringLiteral("OK"));
        QCOMPARE(counts(), QStringLiteral("0/0"));
    }
};

QTEST_MAIN(TestManufacturing)
#include "tst_manufacturing.moc"
