/*
 * Drives the parameter page through a scripted CAN adapter, checking the bytes each click puts on
 * the bus, how answers and silences colour the value fields, and the warnings that are logged.
 * Each test rebuilds a CanService and SignalValues in init(), and then builds a page with page(),
 * which loads a catalogue and selects battery 3. Helpers build the battery's answer frames and the
 * request ids for that battery, so that FakeVci can pair each request with a scripted reply.
 * Catalogue files are written into a temporary directory, and warnings are read back from the
 * captured log.
 */
#include "BroadcastFrames.h"
#include "FakeVci.h"
#include "LogCapture.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "logging/Log.h"
#include "ui/UiPageIndicator.h"
#include "ui/UiParamSetting.h"
#include "ui/UiParameter.h"
#include "ui/UiRelayButton.h"
#include "ui/UiRelayControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Logging;

// The parameter and relay pages over a scripted adapter: every request the
// page makes is seen as the bytes on the bus, and answers are scripted.
namespace {
// The battery every page selects; it shows up as the 03 byte of each request id, as in 18f10380.
const uchar Battery = 3;
// The style sheet a field has at style 0. Styles 1 to 3 differ only in the background colour that
// replaces white.
const char *const NeutralSheet =
    "QLineEdit#UiParamSettingValue{background-color:white;font: normal normal 18px \"Microsoft YaHei\";"
    "qproperty-alignment: 'AlignVCenter | AlignHCenter';min-width: 60px;border: 1px solid gray;"
    "border-radius: 6;}";

// The battery's answer to a read of index: value on the bus.
VciFrame readAnswer(uchar battery, uchar index, quint32 busValue)
{
    // The reply is eight bytes: the index, the value in big-endian order, then three zero bytes.
    // For index 9 and 65 that gives 09 00 00 00 41 00 00 00.
    QByteArray data(1, char(index));
    data.append(char(busValue >> 24))
        .append(char(busValue >> 16))
        .append(char(busValue >> 8))
        .append(char(busValue));
    // For battery 3 the id is 0x18F18003, the id batteryChangedWhileReading injects by hand.
    return frame(0x18F18000u | battery, data + QByteArray(3, '\0'));
}

// A write acknowledgement carries the index, a 01 byte and six zero bytes; the tests script it
// against writeRequest.
VciFrame writeAnswer(uchar battery, uchar index)
{
    return frame(0x18F08000u | battery,
                 QByteArray(1, char(index)) + QByteArray(1, '\x01') + QByteArray(6, '\0'));
}

quint32 readRequest(uchar battery)
{
    // The battery number fills the second-lowest byte, so battery 3 gives 0x18F10380 and battery 5
    // gives 0x18F10580.
    return 0x18F10080u | quint32(battery) << 8;
}

quint32 writeRequest(uchar battery)
{
    // Battery 3 gives 0x18F00380, the prefix of every write the tests expect.
    return 0x18F00080u | quint32(battery) << 8;
}

void typeInto(QLineEdit *field, const QString &text)
{
    // Selecting everything and pressing Backspace empties the field first, so the typed text
    // replaces the old value instead of adding to it.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // Typing key by key goes through the field's edit handling, which returns its style to 0, as
    // fieldStyles shows.
    QTest::keyClicks(field, text);
}

QPushButton *rowButton(UiParamSetting *setting, const char *name, int position)
{
    // Picks the button of row position among the buttons that share this object name. QList::at
    // needs position to be below the number of rows.
    return setting->findChildren<QPushButton *>(QLatin1String(name)).at(position);
}
} // namespace

// Each test gets a fresh service, signal store and cleared log, but the same FakeVci singleton,
// which init() resets.
class TestParameterPage : public QObject
{
    Q_OBJECT

    FakeVci &mVci = FakeVci::instance();
    // Holds the catalogue files written by catalogue() and removes them when the test object is
    // destroyed.
    QTemporaryDir mDir;
    // Collects log lines so that warnings() can compare the exact warning text.
    LogCapture mLog;
    std::unique_ptr<SignalValues> mSignals;
    std::unique_ptr<CanService> mService;

    // A catalogue file of these lines.
    QString catalogue(const QString &name, const QByteArray &lines)
    {
        // Returns an empty path if the file cannot be created, so the page would then be loaded
        // without a catalogue.
        const QString path = mDir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(lines);
        return path;
    }

    // Groups 0 and 1, then group 3 (group 2 is missing); index 9 carries
    // offset 40.
    QString gappedCatalogue()
    {
        // Per line, the second field is the group, the seventh the default, the eighth the bus
        // index and the ninth the offset. The tests below bear this out: index 1 is written as
        // 0x0dde = 3550, and index 9 as 50 + 40 = 0x5a.
        return catalogue("gapped.cfg", "1,0,1,0,14,mV,3550,1,0\n2,0,1,1,15,mV,3400,2,0\n"
                                       "3,1,7,0,14,C,50,9,40\n4,3,4,0,14,mV,44800,19,0\n");
    }

    std::unique_ptr<UiParameter> page(const QString &path, bool product = true)
    {
        // The service's threshold setting loads the same file the page is given, so that both work
        // from one catalogue.
        mService->thresholdSetting().loadSetting(path);
        auto parameter = std::make_unique<UiParameter>(product, mService.get(), mSignals.get(), path);
        // Selecting battery 3 here sets the battery that all later requests are addressed to.
        parameter->Slot_ShowMonitorData(Battery);
        return parameter;
    }

    QStringList warnings() const { return mLog.lines(WarnLevel); }

private slots:
    // Info level lets warnings through into the capture.
    void initTestCase() { Logger::instance().setLevel(InfoLevel); }

    void init()
    {
        // Clears the adapter's scripted answers and transmitted frames left by the previous test.
        mVci.reset();
        mSignals = std::make_unique<SignalValues>();
        mService = std::make_unique<CanService>(FakeVci::functions(), mSignals.get());
        // The service must start without error, or every later frame check is meaningless.
        QCOMPARE(mService->initService(4, 0, true, 0, 250), 0);
        // Drops anything logged during start-up, so warnings() sees only what the test itself
        // causes.
        mLog.clear();
    }
    void cleanup()
    {
        // The service was handed a pointer to mSignals, so it is destroyed first.
        mService.reset();
        mSignals.reset();
    }

    void pagesHoldThirteenBoxesAndTheRelays_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QString>("lastTitle");
        QTest::newRow("delivered catalogue")
            << QStringLiteral(THRESHOLD_CFG) << QList<int>{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 9}
            << "Other Settings";
        // One line per group 0 to 4, each with default 1 and index group + 1. Group 0 gives
        // "1,0,1,0,14,mV,1,1,0\n".
        QByteArray five;
        for (int group = 0; group < 5; ++group)
            five += QByteArray::number(group + 1) + "," + QByteArray::number(group) + "," +
                    QByteArray::number(group + 1) + ",0,14,mV,1," + QByteArray::number(group + 1) + ",0\n";
        // Groups 5 to 12 get no items, and group 12's title is then empty.
        QTest::newRow("groups 0 to 4")
            << catalogue("five.cfg", five) << QList<int>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0} << QString();
    }
    void pagesHoldThirteenBoxesAndTheRelays()
    {
        QFETCH(QString, path);
        QFETCH(QList<int>, counts);
        QFETCH(QString, lastTitle);
        const auto parameter = page(path);
        QCOMPARE(parameter->settings().size(), UiParameter::GroupCount);
        QCOMPARE(parameter->pageCount(), 4);
        QCOMPARE(parameter->pages()->count(), 4);
        for (int g = 0; g < UiParameter::GroupCount; ++g) {
            UiParamSetting *setting = parameter->settings().at(g);
            QCOMPARE(setting->count(), counts.at(g));
            // Four boxes per page, two by two. Group 9 sits on page 2 at row 0, column 1, and
            // group 12 on page 3 at row 0, column 0.
            QWidget *pageWidget = parameter->pages()->widget(g / 4);
            QCOMPARE(pageWidget->objectName(), QStringLiteral("ParameterWidget"));
            auto *grid = qobject_cast<QGridLayout *>(pageWidget->layout());
            QCOMPARE(grid->itemAtPosition((g % 4) / 2, g % 2)->widget(), setting);
        }
        QCOMPARE(parameter->settings().at(0)->groupBox()->title(), QStringLiteral("Cell Over Charge"));
        QCOMPARE(parameter->settings().at(12)->groupBox()->title(), lastTitle);
        auto *last = qobject_cast<QGridLayout *>(parameter->pages()->widget(3)->layout());
        // The relay controls share the last page with group 12, and the stretch on row 1 keeps
        // both at the top.
        QCOMPARE(last->itemAtPosition(0, 1)->widget(), parameter->relayControls());
        QCOMPARE(last->rowStretch(1), 1);
    }

    void writeAllOnlyInProductMode_data()
    {
        QTest::addColumn<bool>("product");
        QTest::newRow("product") << true;
        QTest::newRow("service") << false;
    }
    void writeAllOnlyInProductMode()
    {
        QFETCH(bool, product);
        const auto parameter = page(gappedCatalogue(), product);
        // isVisible() is false for any widget that has never been shown, so the page must be shown
        // before the buttons are checked.
        parameter->show();
        auto *writeAll = parameter->findChild<QPushButton *>(QStringLiteral("ParameterWriteAll"));
        QCOMPARE(writeAll->isVisible(), product);
        QStringList column;
        // Collects the visible buttons in their order down the side column, so the check also
        // proves where WRITE ALL sits.
        for (const char *name :
             {"ParameterReadAll", "ParameterRecoverDefault", "ParameterWriteAll", "ParameterPreviewButton"}) {
            auto *button = parameter->findChild<QPushButton *>(QLatin1String(name));
            if (button->isVisible())
                column << button->text();
        }
        QCOMPARE(column, product ? QStringList({"READ ALL", "RECOVER\nDEFAULT", "WRITE ALL", "<"})
                                 : QStringList({"READ ALL", "RECOVER\nDEFAULT", "<"}));
        // A hidden WRITE ALL is not connected either.
        if (!product) {
            writeAll->click();
            // Gives any queued work the chance to send a frame before the adapter is checked.
            QTest::qWait(100);
            QVERIFY(mVci.transmitted().isEmpty());
        }
    }

    void pagesTurnWithinTheirRange()
    {
        const auto parameter = page(QStringLiteral(THRESHOLD_CFG));
        UiPageIndicator *indicator = parameter->pageIndicator();
        QCOMPARE(indicator->objectName(), QStringLiteral("ParameterPageIndicator"));
        QCOMPARE(indicator->count(), 4);
        auto *previous = parameter->findChild<QPushButton *>(QStringLiteral("ParameterPreviewButton"));
        auto *next = parameter->findChild<QPushButton *>(QStringLiteral("ParameterNextButton"));
        // Previous on page 0 stays on 0, and Next on page 3 stays on 3, so both ends are tested.
        const QList<QPair<QPushButton *, int>> steps = {{previous, 0}, {next, 1}, {next, 2},
                                                        {next, 3},     {next, 3}, {previous, 2}};
        for (const auto &step : steps) {
            step.first->click();
            QCOMPARE(parameter->currentPage(), step.second);
            QCOMPARE(parameter->pages()->currentIndex(), step.second);
            const QList<QLabel *> dots = indicator->findChildren<QLabel *>();
            // Only the dot of the current page has the highlight colour; all the other dots are
            // gray.
            for (int i = 0; i < dots.size(); ++i)
                QCOMPARE(dots.at(i)->styleSheet(),
                         QStringLiteral("QLabel{max-width: 8px;max-height: 8px;background-color: %1;"
                                        "border-radius: 4px;}")
                             .arg(i == step.second ? "#63deb7" : "gray"));
        }
    }

    void fieldStyles()
    {
        ThresholdSettingItem item;
        item.defaultValue = -20;
        // A single-item setting, so row 0 exists and row 1 does not.
        UiParamSetting setting({item});
        QLineEdit *field = setting.field(0);
        QCOMPARE(field->text(), QStringLiteral("-20"));
        QCOMPARE(field->placeholderText(), QStringLiteral("-20"));
        QCOMPARE(field->styleSheet(), QLatin1String(NeutralSheet));
        const QStringList colours = {"white", "#00FF00", "yellow", "red"};
        // Counting down ends at style 0, proving the field can go back to the neutral sheet after
        // red, yellow and green.
        for (int style = 3; style >= 0; --style) {
            setting.styleChanged(0, style);
            QCOMPARE(field->styleSheet(),
                     QString::fromLatin1(NeutralSheet).replace("white", colours.at(style)));
        }
        setting.styleChanged(0, 2);
        // Style 4 has no colour and is ignored, so row 0 keeps style 2. The calls on row 1 are
        // also ignored, since there is no row 1.
        setting.styleChanged(0, 4);
        setting.styleChanged(1, 1);
        setting.valueChanged(1, QStringLiteral("7"));
        QCOMPARE(setting.style(0), 2);
        QCOMPARE(field->text(), QStringLiteral("-20"));
        // Any keystroke in the field clears its colour back to style 0.
        QTest::keyClicks(field, QStringLiteral("5"));
        QCOMPARE(setting.style(0), 0);
    }

    // Offset 40: the battery's 65 shows as 25, and 30 goes out as 70.
    void readAndWriteOneItem()
    {
        const auto parameter = page(gappedCatalogue());
        UiParamSetting *setting = parameter->settings().at(1);
        // The read request for index 9 is answered with 65; the page shows 65 − 40 = 25 in green,
        // style 1.
        mVci.answer(readRequest(Battery), {readAnswer(Battery, 9, 65)});
        rowButton(setting, "UiParamSettingRead", 0)->click();
        QCOMPARE(setting->text(0), QStringLiteral("25"));
        QCOMPARE(setting->style(0), 1);

        mVci.answer(writeRequest(Battery), {writeAnswer(Battery, 9)});
        // 30 + 40 = 70 = 0x46 is the value in the write frame below.
        typeInto(setting->field(0), QStringLiteral("30"));
        rowButton(setting, "UiParamSettingWrite", 0)->click();
        QCOMPARE(setting->style(0), 1);
        // A read request carries only the index byte; a write carries the index followed by the
        // 32-bit value in big-endian order.
        QCOMPARE(mVci.transmitted(), QStringList({"18f10380: 09", "18f00380: 09 00 00 00 46"}));
        QVERIFY(warnings().isEmpty());
    }

    void silentBatteryColoursAndLogs()
    {
        const auto parameter = page(gappedCatalogue());
        UiParamSetting *setting = parameter->settings().at(1);
        // With no scripted answer the read fails, and the field keeps its default of 50 in yellow,
        // style 2.
        rowButton(setting, "UiParamSettingRead", 0)->click();
        QCOMPARE(setting->style(0), 2);
        QCOMPARE(setting->text(0), QStringLiteral("50"));
        // A write that gets no acknowledgement is marked red, style 3, unlike a failed read.
        rowButton(setting, "UiParamSettingWrite", 0)->click();
        QCOMPARE(setting->style(0), 3);
        QCOMPARE(warnings(), QStringList({"UiParameter::OnReadItem: read para error: 9: -1",
                                          "UiParameter::OnWriteItem: write para error: 9: 50"}));
    }

    // What the user typed is written, or nothing at all.
    void valuesNotTypedAreRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("letters") << "abc";
        QTest::newRow("empty") << "";
        QTest::newRow("trailing letters") << "12abc";
        QTest::newRow("fraction") << "1.5";
        // More than the 4294967295 a 32-bit value can hold, so it is refused like the letters are.
        QTest::newRow("beyond 32 bits") << "99999999999";
    }
    void valuesNotTypedAreRefused()
    {
        QFETCH(QString, typed);
        const auto parameter = page(gappedCatalogue());
        UiParamSetting *setting = parameter->settings().at(0);
        // Field 1 of group 0 is index 2, the number in the expected warning.
        typeInto(setting->field(1), typed);
        rowButton(setting, "UiParamSettingWrite", 1)->click();
        QTest::qWait(100);
        QCOMPARE(setting->style(1), 3);
        QVERIFY(mVci.transmitted().isEmpty());
        QCOMPARE(
            warnings(),
            QStringList("UiParamSetting::OnClickWrite: not a number, nothing written: 2: \"" + typed + "\""));
    }

    // Index 1 is refused and skipped, but WRITE ALL goes on to index 2 (3400 = 0x0d48) and index 9
    // (50 + 40 = 0x5a). Group 3's index 19 is not among the frames sent.
    void writeAllSkipsARefusedField()
    {
        const auto parameter = page(gappedCatalogue());
        UiParamSetting *first = parameter->settings().at(0);
        typeInto(first->field(0), QStringLiteral("abc"));
        mVci.answer(writeRequest(Battery), {writeAnswer(Battery, 2)});
        mVci.answer(writeRequest(Battery), {writeAnswer(Battery, 9)});
        parameter->OnClickWriteAll();
        QCOMPARE(mVci.transmitted(), QStringList({"18f00380: 02 00 00 0d 48", "18f00380: 09 00 00 00 5a"}));
        QCOMPARE(first->style(0), 3);
        QCOMPARE(first->style(1), 1);
        QCOMPARE(parameter->settings().at(1)->style(0), 1);
        // One refused field is enough to turn the WRITE ALL button red.
        QCOMPARE(parameter->findChild<QPushButton *>(QStringLiteral("ParameterWriteAll"))->styleSheet(),
                 UiParameter::writeAllStyleSheet(QStringLiteral("red")));
        QCOMPARE(warnings(),
                 QStringList("UiParameter::OnClickWriteAll: not a number, nothing written: 1: \"abc\""));
    }

    // Group 2 has no item: groups 0 and 1 are read, group 3 is not. A
    // read that is not answered is tried again.
    void readAllStopsAtTheFirstEmptyGroup()
    {
        const auto parameter = page(gappedCatalogue());
        // Answers scripted for one request id are used one per request, in the order they were
        // scripted.
        mVci.answer(readRequest(Battery), {readAnswer(Battery, 1, 3600)});
        // The reply names index 0x99 instead of index 2, so the page sends the same read again,
        // and the next reply is the one used.
        mVci.answer(readRequest(Battery), {readAnswer(Battery, 0x99, 1)}); // not the index asked for
        mVci.answer(readRequest(Battery), {readAnswer(Battery, 2, 3300)});
        mVci.answer(readRequest(Battery), {readAnswer(Battery, 9, 100)});
        // The broadcast frame feeds the relay states that are checked after READ ALL.
        mSignals->OnNewCanFrame(0x2048000u | Battery, BroadcastFrames::data("0000100000000000"), 0);
        parameter->OnClickReadAll();

        QCOMPARE(mVci.transmitted(),
                 QStringList({"18f10380: 01", "18f10380: 02", "18f10380: 02", "18f10380: 09"}));
        const QList<UiParamSetting *> &settings = parameter->settings();
        QCOMPARE(settings.at(0)->text(0), QStringLiteral("3600"));
        QCOMPARE(settings.at(0)->text(1), QStringLiteral("3300"));
        // Index 9 read as 100 shows 100 − 40 = 60.
        QCOMPARE(settings.at(1)->text(0), QStringLiteral("60"));
        // Group 3 is never read, so it keeps its default 44800 and style 0.
        QCOMPARE(settings.at(3)->text(0), QStringLiteral("44800"));
        QCOMPARE(settings.at(3)->style(0), 0);
        // The green READ ALL button shows that the retry still counts as success.
        QCOMPARE(parameter->findChild<QPushButton *>(QStringLiteral("ParameterReadAll"))->styleSheet(),
                 UiParameter::readAllStyleSheet(QStringLiteral("#00FF00")));
        // Relay 0 from signal 61 now, from signal 57 on the next tick.
        QVERIFY(parameter->relayControls()->relay(0)->isOn());
        parameter->OnTimerTimeout();
        QVERIFY(!parameter->relayControls()->relay(0)->isOn());

        typeInto(settings.at(0)->field(0), QStringLiteral("1"));
        typeInto(settings.at(3)->field(0), QStringLiteral("2"));
        // Groups 0 and 1 go back to their defaults and lose their colours; group 3, beyond the
        // empty group 2, keeps the typed "2".
        parameter->OnClickRecoverDefault();
        QCOMPARE(settings.at(0)->text(0), QStringLiteral("3550"));
        QCOMPARE(settings.at(1)->style(0), 0);
        QCOMPARE(settings.at(3)->text(0), QStringLiteral("2"));
    }

    // The button toggles what the battery reports; the picture follows the
    // report, not the click.
    void relayButtonsToggle_data()
    {
        QTest::addColumn<int>("relay");
        QTest::addColumn<bool>("isOn");
        QTest::addColumn<QString>("sent");
        QTest::newRow("main on") << 0 << true << "18100380: 00 00 00 00 00 00 00 00";
        QTest::newRow("charge off") << 1 << false << "18100380: 01 01 00 00 00 00 00 00";
        QTest::newRow("discharge on") << 2 << true << "18100380: 02 00 00 00 00 00 00 00";
        QTest::newRow("pre-charge off") << 3 << false << "18100380: 03 01 00 00 00 00 00 00";
    }
    void relayButtonsToggle()
    {
        QFETCH(int, relay);
        QFETCH(bool, isOn);
        QFETCH(QString, sent);
        const auto parameter = page(gappedCatalogue());
        // Relay states are one bit each in byte 2, main relay first.
        QByteArray states(8, '\0');
        // The relay number picks the bit, so relay 2 on gives 0x04 in byte 2.
        states[2] = char(isOn ? 1 << relay : 0);
        mSignals->OnNewCanFrame(0x2048000u | Battery, states, 0);
        // The timer tick is what copies the stored signal states onto the buttons.
        parameter->OnTimerTimeout();
        UiRelayButton *button = parameter->relayControls()->relay(relay);
        QCOMPARE(button->isOn(), isOn);
        // Only the pre-charge relay, number 3, has its own object name.
        QCOMPARE(button->button()->objectName(), relay == 3 ? QStringLiteral("ParameterRelayControlPrecharge")
                                                            : QStringLiteral("ParameterRelayControl"));
        QCOMPARE(button->button()->styleSheet(), UiRelayButton::buttonStyleSheet(relay, isOn));
        button->button()->click();
        // The command carries the relay number, then 1 if the relay is reported off or 0 if it is
        // on. QTRY_COMPARE waits in case the frame is sent after the click returns.
        QTRY_COMPARE(mVci.transmitted(), QStringList(sent));
        // Without a new report from the battery, the button keeps its old picture.
        QCOMPARE(button->isOn(), isOn);
    }

    // READ ALL waits on a silent battery; meanwhile the user writes one
    // item and then chooses battery 5. The write goes to battery 3, READ
    // ALL stops, nothing lands on the page afterwards and nothing reaches
    // battery 5.
    void batteryChangedWhileReading()
    {
        const auto parameter = page(gappedCatalogue());
        UiParamSetting *first = parameter->settings().at(0);
        QStringList snapshot;
        // Collects every field's text, group by group and row by row, so the page can be compared
        // before and after the battery switch.
        const auto texts = [&] {
            QStringList all;
            for (UiParamSetting *setting : parameter->settings())
                for (int i = 0; i < setting->count(); ++i)
                    all << setting->text(i);
            return all;
        };
        QTimer::singleShot(300, this, [&] {
            mVci.answer(writeRequest(Battery), {writeAnswer(Battery, 2)});
            // 3333 = 0x0d05, the value in the write expected below.
            typeInto(first->field(1), QStringLiteral("3333"));
            rowButton(first, "UiParamSettingWrite", 1)->click();
        });
        QTimer::singleShot(1500, this, [&] {
            // From here on the page is on battery 5; the snapshot records what it shows at that
            // moment.
            parameter->Slot_ShowMonitorData(5);
            snapshot = texts();
            // Answers for battery 3 that arrive from now on are not shown.
            mService->OnNewCanFrame(0x18F18003, QByteArray::fromHex("0100000001000000"), 0);
        });
        // The timers above fire while this call is still running, which the rest of the test
        // relies on.
        parameter->OnClickReadAll();

        const QStringList sent = mVci.transmitted();
        // Any request id for battery 5 would contain 0580:, so none may appear. The message lists
        // every frame sent if one does.
        QVERIFY2(!sent.filter("0580:").size(), qPrintable(sent.join('\n')));
        QVERIFY(sent.contains("18f00380: 02 00 00 0d 05"));
        QCOMPARE(texts(), snapshot);
        // Every field ends at style 0, including the item whose write was acknowledged before the
        // switch.
        for (UiParamSetting *setting : parameter->settings())
            for (int i = 0; i < setting->count(); ++i)
                QCOMPARE(setting->style(i), 0);
        QCOMPARE(parameter->findChild<QPushButton *>(QStringLiteral("ParameterReadAll"))->styleSheet(),
                 UiParameter::readAllStyleSheet(QStringLiteral("yellow")));
        QVERIFY(warnings().contains("UiParameter::OnClickReadAll: battery changed, reading stopped."));
        // Nothing is nested: a READ ALL clicked during another is refused.
        QVERIFY(!parameter->isBusy());
    }

    // The battery takes the first item, then falls silent: the second is
    // tried three times, the third is not sent, both are marked.
    void writeAllStopsAtASilentBattery()
    {
        const auto parameter = page(gappedCatalogue());
        // Only the first write is acknowledged; the second item gets three identical frames and no
        // answer.
        mVci.answer(writeRequest(Battery), {writeAnswer(Battery, 1)});
        parameter->OnClickWriteAll();
        // Index 1 is 3550 = 0x0dde, and index 2 is 3400 = 0x0d48. Index 9 never goes out after the
        // battery falls silent.
        QCOMPARE(mVci.transmitted(), QStringList({"18f00380: 01 00 00 0d de", "18f00380: 02 00 00 0d 48",
                                                  "18f00380: 02 00 00 0d 48", "18f00380: 02 00 00 0d 48"}));
        const QList<UiParamSetting *> &settings = parameter->settings();
        QCOMPARE(settings.at(0)->style(0), 1);
        QCOMPARE(settings.at(0)->style(1), 3);
        QCOMPARE(settings.at(1)->style(0), 3);
        QCOMPARE(warnings(),
                 QStringList({"UiParameter::OnClickWriteAll: write para error: 2: 3400",
                              "UiParameter::OnClickWriteAll: battery does not answer, writing stopped."}));
    }

    void writeAllStopsWhenTheBatteryChanges()
    {
        const auto parameter = page(gappedCatalogue());
        // The battery switch comes while WRITE ALL waits for its first acknowledgement, and the
        // READ ALL shortly after must be refused.
        QTimer::singleShot(300, this, [&] { parameter->Slot_ShowMonitorData(6); });
        QTimer::singleShot(400, this, [&] { parameter->OnClickReadAll(); });
        parameter->OnClickWriteAll();
        const QStringList sent = mVci.transmitted();
        // Only the first write leaves the adapter, because the battery change ends WRITE ALL
        // before anything else is sent.
        QCOMPARE(sent, QStringList("18f00380: 01 00 00 0d de"));
        const QList<UiParamSetting *> &settings = parameter->settings();
        // The item that was sent and the two that were never sent are all marked red.
        QCOMPARE(QList<int>({settings.at(0)->style(0), settings.at(0)->style(1), settings.at(1)->style(0)}),
                 QList<int>({3, 3, 3}));
        QVERIFY(
            warnings().contains("UiParameter::OnClickReadAll: another READ ALL or WRITE ALL is running."));
    }
};

// Creates the application object and runs every private slot as a test; the moc include supplies
// the code for the Q_OBJECT class declared in this file.
QTEST_MAIN(TestParameterPage)
#include "tst_parameterpage.moc"
