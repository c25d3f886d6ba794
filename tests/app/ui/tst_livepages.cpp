/*
 * Checks the live-data pages offline, without a bus. Frames for battery 7 are sent once before any
 * test; each test then builds a fresh page, points it at a battery, runs its timer slot by name
 * and compares the texts its labels show. Pages only show what was sent earlier, so the order is
 * always: send, then Slot_ShowMonitorData, then refresh. Formatting helpers, status words, relay
 * pictures and the alarm list are also tested as static functions. Sent frames persist between
 * tests, and the last test advances the catalogue's online supervision, so it must run after the
 * others.
 */
#include "BroadcastFrames.h"
#include "ui/LiveFormat.h"
#include "ui/UiActiveEvent.h"
#include "ui/UiBaseInfo.h"
#include "ui/UiBmuInfo.h"
#include "ui/UiKeyValue.h"
#include "ui/UiMainTop.h"
#include "ui/UiPackVoltageStatus.h"
#include "ui/UiParallelInfo.h"
#include "ui/UiRelayStatus.h"
#include "ui/UiValuePair.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyleOptionFrame>
#include <QTranslator>
#include <QtTest>

using namespace BroadcastFrames;

namespace {
// The battery whose frames the base and parallel pages show; its frames are sent once in
// initTestCase.
const quint32 Battery = 7;
// Used only by the alarm tests, which send this battery's frames themselves.
const quint32 FaultyBattery = 9;

// Battery 7: 51.2 V, -20.0 A, discharging, and the readings the base page
// formats; only the pre-charge relay closed.
void sendBattery()
{
    // 0x0200 = 512, 0x0af0 = 2800 (-300); 10 bits: 805 = c9 + 01 (byte 5 bits
    // 6-7), 990 = 111101 (byte 5 bits 0-5) + e (byte 6 high half); status 2.
    send(0x20080, Battery, "02000af0c97de002");
    // Relay flags from bit 16: only the pre-charge relay (bit 19).
    send(0x20480, Battery, "0000080000000000");
    // 35 - 40 at sensor 3, 0 - 40 at sensor 8.
    send(0x20780, Battery, "2303000800000000");
    // 0x0d81 = 3457 mV at cell 12, 0x0bb9 = 3001 mV at cell 2.
    send(0x20980, Battery, "0d810c0bb9020000");
    // Energy counter 0x00bc614e = 12345678 in bytes 4 to 7.
    send(0x20E80, Battery, "0000000000bc614e");
    // Sensors 1, 2 and 8: 65, 66 and 30, less 40; the others 0 - 40.
    send(0x30080, Battery, "414200000000001e");
    // Cells 1 to 4: 3310, 3320, 3330, 3340 mV.
    send(0x40080, Battery, "0cee0cf80d020d0c");
    // Cell 16: 3299 mV.
    send(0x40380, Battery, "0000000000000ce3");
}

// Texts of the six value cards in the order findChildren returns them, which the expected lists
// follow: SOC, voltage, current, power, energy, health, as captions() shows.
QStringList valueLabels(const UiBaseInfo &page)
{
    QStringList texts;
    for (const QLabel *label : page.findChildren<QLabel *>(QStringLiteral("BaseInfoMainIconLabel")))
        texts << label->text();
    return texts;
}

// Calls the page's timer slot through the meta-object, so a test needs no running timer; the check
// fails if the object has no invokable slot of that name.
void refresh(QObject *page)
{
    QVERIFY(QMetaObject::invokeMethod(page, "OnTimerTimeout"));
}

// Each value card carries its caption as a child label, so captions come out in the same order as
// valueLabels.
QStringList captions(const UiBaseInfo &page)
{
    QStringList texts;
    for (const QLabel *card : page.findChildren<QLabel *>(QStringLiteral("BaseInfoMainIconLabel")))
        texts << card->findChild<QLabel *>(QStringLiteral("BaseInfoMainIconCaption"))->text();
    return texts;
}

// The width a line edit leaves for its text, borders and padding of the
// style sheets taken off.
int textRoom(QLineEdit *field)
{
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    const QMargins margins = field->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// The program's own style sheet, installed while it exists.
class AppStyleSheet
{
public:
    // If the resource cannot be opened, the application keeps its current style and the test still
    // runs.
    AppStyleSheet()
    {
        QFile css(QStringLiteral(":/resource/flatwhite.css"));
        if (css.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromLatin1(css.readAll()));
    }
    // Clearing the sheet on destruction keeps it from reaching widgets built by later tests.
    ~AppStyleSheet() { qApp->setStyleSheet(QString()); }
};
} // namespace

class TestLivePages : public QObject
{
    Q_OBJECT

private slots:
    // Sent once: every later test reads these frames, and only alarmDialogText adds more, for the
    // other battery.
    void initTestCase() { sendBattery(); }

    void numberFormats_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one decimal") << LiveFormat::fixed(51.2f, 1) << "51.2";
        QTest::newRow("negative") << LiveFormat::fixed(-20.0f, 1) << "-20.0";
        QTest::newRow("rounded") << LiveFormat::fixed(3.4567f, 3) << "3.457";
        // Power multiplies and drops the sign: 51.2 × -20.0 = -1024 shows as "1.024", and 53.0 ×
        // 50.0 = 2650 as "2.650". Energy divides by a million with two decimals: 12345678 gives
        // "12.35", and the largest quint32 still fits as "4294.97".
        QTest::newRow("power is unsigned") << LiveFormat::power(51.2f, -20.0f) << "1.024";
        QTest::newRow("power charging") << LiveFormat::power(53.0f, 50.0f) << "2.650";
        QTest::newRow("energy") << LiveFormat::energy(12345678) << "12.35";
        QTest::newRow("energy top") << LiveFormat::energy(4294967295u) << "4294.97";
    }
    void numberFormats()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // Codes 0 to 3 map to words that differ between the two pages for charging and discharging;
    // any other code, negative included, returns the text passed in unchanged.
    void statusWords_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("parallel");
        QTest::newRow("0") << 0 << "Static"
                           << "Static";
        QTest::newRow("1") << 1 << "Charging"
                           << "Charge";
        QTest::newRow("2") << 2 << "Discharging"
                           << "Discharge";
        QTest::newRow("3") << 3 << "Offline"
                           << "Offline";
        QTest::newRow("other keeps") << 4 << "before"
                                     << "before";
        QTest::newRow("negative keeps") << -1 << "before"
                                        << "before";
    }
    void statusWords()
    {
        QFETCH(int, status);
        QFETCH(QString, base);
        QFETCH(QString, parallel);
        QCOMPARE(UiBaseInfo::statusWord(status, QStringLiteral("before")), base);
        QCOMPARE(UiPackVoltageStatus::statusWord(status, QStringLiteral("before")), parallel);
    }

    // Without a battery chosen the page ignores the frames already sent: every card shows "--" and
    // the status stays at its initial Static.
    void basePageWaitsForDeviceId()
    {
        UiBaseInfo page;
        refresh(&page);
        QCOMPARE(valueLabels(page), QStringList({"--", "--", "--", "--", "--", "--"}));
        QCOMPARE(page.findChild<UiKeyValue *>(QStringLiteral("BaseInfoStatus"))->value(),
                 QStringLiteral("Static"));
    }

    void basePageShowsBattery()
    {
        UiBaseInfo page;
        // Choosing the battery must come before the refresh, which then formats its readings, e.g.
        // 51.2 V × -20.0 A as power "1.024".
        page.Slot_ShowMonitorData(Battery);
        refresh(&page);
        QCOMPARE(valueLabels(page), QStringList({"80.5", "51.2", "-20.0", "1.024", "12.35", "99.0"}));
        QCOMPARE(page.findChild<UiKeyValue *>(QStringLiteral("BaseInfoStatus"))->value(),
                 QStringLiteral("Discharging"));

        // Four extremes boxes in order: highest and lowest cell voltage, then highest and lowest
        // temperature, each with its position, all taken from the 0x20780 and 0x20980 frames.
        const QList<UiValuePair *> boxes = page.findChildren<UiValuePair *>();
        QCOMPARE(boxes.size(), 4);
        QCOMPARE(boxes[0]->value(), QStringLiteral("3.457V"));
        QCOMPARE(boxes[0]->position(), QStringLiteral("C-12"));
        QCOMPARE(boxes[1]->value(), QStringLiteral("3.001V"));
        QCOMPARE(boxes[1]->position(), QStringLiteral("C-2"));
        QCOMPARE(boxes[2]->value(), QStringLiteral("-5℃"));
        QCOMPARE(boxes[2]->position(), QStringLiteral("T-3"));
        QCOMPARE(boxes[3]->value(), QStringLiteral("-40℃"));
        QCOMPARE(boxes[3]->position(), QStringLiteral("T-8"));

        // Each module holds four cells and two sensors: module 1 shows cells 1 to 4 and sensors 1
        // and 2 (65 - 40 = 25 and 66 - 40 = 26 ℃); module 4 ends with cell 16 and sensor 8 (30 -
        // 40 = -10 ℃).
        const QList<UiBmuInfo *> modules = page.findChildren<UiBmuInfo *>();
        QCOMPARE(modules.size(), 4);
        QCOMPARE(modules[0]->voltageTexts(), QStringList({"3.310V", "3.320V", "3.330V", "3.340V"}));
        QCOMPARE(modules[0]->temperatureTexts(), QStringList({"25℃", "26℃"}));
        QCOMPARE(modules[3]->voltageTexts().last(), QStringLiteral("3.299V"));
        QCOMPARE(modules[3]->temperatureTexts().last(), QStringLiteral("-10℃"));
    }

    void valueCaptionsTranslate()
    {
        // Captions are set when a page is built, so the translator is installed before the second
        // page is constructed and removed right after; that page keeps its translated texts while
        // later pages are English again.
        const UiBaseInfo english;
        QCOMPARE(captions(english), QStringList({"SOC", "Voltage", "Current", "Power", "Energy", "Health"}));

        QTranslator chinese;
        // Loads the "cn" translation from the resource directory; a failed load stops the test
        // rather than comparing untranslated texts.
        QVERIFY(chinese.load(QStringLiteral("cn"), QStringLiteral(":/resource/language")));
        QCoreApplication::installTranslator(&chinese);
        const UiBaseInfo translated;
        QCoreApplication::removeTranslator(&chinese);
        QCOMPARE(captions(translated),
                 QStringList({QString::fromUtf8("荷电状态"), QString::fromUtf8("电压"),
                              QString::fromUtf8("电流"), QString::fromUtf8("功率"), QString::fromUtf8("能量"),
                              QString::fromUtf8("健康状态")}));
    }

    void positionFieldHoldsThreeDigits_data()
    {
        QTest::addColumn<QString>("position");
        QTest::newRow("cell") << "C-255";
        QTest::newRow("sensor") << "T-255";
    }
    void positionFieldHoldsThreeDigits()
    {
        QFETCH(QString, position);
        // The sheet must be installed before the box is built so its borders and padding shape the
        // field being measured; "255" is the widest three-digit position.
        const AppStyleSheet sheet;
        UiValuePair box(QStringLiteral("Max Cell Volt"), QStringLiteral("3.457V"), position);
        box.show();
        // Waiting for exposure lets the style be applied and the layout settle, so rect() holds
        // the final width.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // The second line edit holds the position; the first holds the value.
        QLineEdit *field = box.findChildren<QLineEdit *>().at(1);
        QCOMPARE(field->text(), position);
        QVERIFY2(field->fontMetrics().horizontalAdvance(position) <= textRoom(field),
                 qPrintable(QStringLiteral("%1 px of text in %2 px")
                                .arg(field->fontMetrics().horizontalAdvance(position))
                                .arg(textRoom(field))));
    }

    void onlyPrechargeRelayOn()
    {
        UiBaseInfo page;
        page.Slot_ShowMonitorData(Battery);
        refresh(&page);
        // Four relays with the pre-charge relay first; bit 19 of the sent relay frame turns on
        // only that one.
        const QList<UiRelayStatus *> relays = page.findChildren<UiRelayStatus *>();
        QCOMPARE(relays.size(), 4);
        QList<bool> on;
        for (const UiRelayStatus *relay : relays)
            on << relay->isOn();
        QCOMPARE(on, QList<bool>({true, false, false, false}));
        const QString precharge = relays[0]->findChild<QLabel *>(QStringLiteral("RelayStatus"))->styleSheet();
        QCOMPARE(precharge, QStringLiteral("QLabel{border-image: url(:/resource/Icon/prechargeon.png);"
                                           "min-height: 80px;min-width: 120px;}"));
        // Relay 2 is off, so its label uses the generic off picture rather than a pre-charge one.
        QVERIFY(relays[2]
                    ->findChild<QLabel *>(QStringLiteral("RelayStatus"))
                    ->styleSheet()
                    .contains(QLatin1String(":/resource/Icon/relayoff.png")));
    }

    void relayPictures_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("picture");
        QTest::newRow("pre-charge on") << 0 << true << ":/resource/Icon/prechargeon.png";
        QTest::newRow("pre-charge off") << 0 << false << ":/resource/Icon/prechargeoff.png";
        QTest::newRow("main on") << 3 << true << ":/resource/Icon/relayon.png";
        QTest::newRow("discharge off") << 1 << false << ":/resource/Icon/relayoff.png";
        // Indices beyond the four relays give an empty path.
        QTest::newRow("no such relay") << 4 << true << "";
    }
    void relayPictures()
    {
        QFETCH(int, index);
        QFETCH(bool, on);
        QFETCH(QString, picture);
        QCOMPARE(UiRelayStatus::pictureFor(index, on), picture);
        // Any non-empty path must exist in the compiled resources, so a wrong file name fails here
        // instead of showing a blank icon.
        QVERIFY(picture.isEmpty() || QFile::exists(picture));
    }

    void moduleNames()
    {
        // Labels come in creation order: a name and its "--" value for each of four cells and two
        // sensors, then the module name.
        UiBmuInfo first(1);
        UiBmuInfo fourth(4);
        QStringList names;
        for (const QLabel *label : first.findChildren<QLabel *>())
            names << label->text();
        QCOMPARE(names, QStringList({"Cell_01", "--mV", "Cell_02", "--mV", "Cell_03", "--mV", "Cell_04",
                                     "--mV", "Temp_1", "--", "Temp_2", "--", "Module_1"}));
        names.clear();
        for (const QLabel *label : fourth.findChildren<QLabel *>())
            names << label->text();
        // Picks the first and fourth cell names, the first sensor name and the module name of
        // module 4, showing that cells 13 to 16 and sensors 7 and 8 belong to it.
        QCOMPARE(names.mid(0, 1) + names.mid(6, 1) + names.mid(8, 1) + names.mid(12),
                 QStringList({"Cell_13", "Cell_16", "Temp_7", "Module_4"}));
    }

    void parallelPage()
    {
        // Twenty-eight packs, ID_0 to ID_27; before the first update each shows the lowercase
        // initial "static", not one of the status words.
        UiParallelInfo page;
        QCOMPARE(page.packs().size(), 28);
        QCOMPARE(page.packs()[27]->statusText(), QStringLiteral("static"));
        // One update reads every pack: battery 7 gets 51.20 with two decimals, while a battery
        // never heard, such as 27, shows 0.00 and Offline.
        page.Slot_ShowMonitorData();
        QCOMPARE(page.packs()[Battery]->voltageText(), QStringLiteral("51.20"));
        QCOMPARE(page.packs()[Battery]->statusText(), QStringLiteral("Discharge"));
        QCOMPARE(page.packs()[27]->voltageText(), QStringLiteral("0.00"));
        QCOMPARE(page.packs()[27]->statusText(), QStringLiteral("Offline"));
        QCOMPARE(page.packs()[27]->findChild<QLabel *>(QStringLiteral("PackVoltageStatusId"))->text(),
                 QStringLiteral("ID_27"));
    }

    // Column 0 of each of the six rows holds a legend; pack i sits in row i / 5 and column i % 5 +
    // 1, so pack 9 is at (1, 5), pack 27 at (5, 3), and (5, 4) stays empty after the last pack.
    void parallelGridFiveARow()
    {
        UiParallelInfo page;
        auto *grid = qobject_cast<QGridLayout *>(page.grid()->layout());
        QVERIFY(grid);
        QCOMPARE(grid->itemAtPosition(0, 1)->widget(), page.packs()[0]);
        QCOMPARE(grid->itemAtPosition(1, 5)->widget(), page.packs()[9]);
        QCOMPARE(grid->itemAtPosition(5, 3)->widget(), page.packs()[27]);
        QVERIFY(!grid->itemAtPosition(5, 4));
        for (int row = 0; row < 6; ++row) {
            QWidget *legend = grid->itemAtPosition(row, 0)->widget();
            QCOMPARE(legend->findChild<QLabel *>(QStringLiteral("ParalleVolgateLabel"))->text(),
                     QStringLiteral("Voltage(V)"));
            QCOMPARE(legend->findChild<QLabel *>(QStringLiteral("ParalleStatusLabel"))->text(),
                     QStringLiteral("Status"));
        }
    }

    void alarmDialogText()
    {
        // Battery 9's frames are built from named payloads; the text matches them right after the
        // dialog is constructed.
        send(0x20180, FaultyBattery, CellOverVoltageAndChargeAlarm);
        send(0x20280, FaultyBattery, WireBreakFlag);
        UiActiveEvent dialog(FaultyBattery, UiMainTop::levelSignals(), UiMainTop::flagSignals(),
                             UiMainTop::alarmTexts());
        // Level-2 entries come first, then set flags, then an empty line, then level-1 entries.
        QCOMPARE(dialog.text(), QStringLiteral("Cell Over Voltage(L2 Error)\r\n"
                                               "Cell Voltage Wire Break(Error)\r\n"
                                               "\r\n"
                                               "Charge Over Current(L1 Error)\r\n"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("ActiveEventDevId"))->text(),
                 QStringLiteral("BAT ID: 09"));
        // The dialog has a fixed 800 × 600 size and the application's title.
        QCOMPARE(dialog.size(), QSize(800, 600));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("UpperComputer"));

        // The dialog follows the battery while it is open.
        // Charge over-current alarm (bits 2-3), pack over-voltage protection
        // (signal 22, bits 46-47); no flags.
        send(0x20180, FaultyBattery, "0400000000800000");
        send(0x20280, FaultyBattery, "0000000000000000");
        // The dialog's own timer slot re-reads the battery: the cleared flags frame drops the wire
        // break and the new levels replace the old entries.
        refresh(&dialog);
        QCOMPARE(dialog.text(),
                 QStringLiteral("System Over Voltage(L2 Error)\r\n\r\nCharge Over Current(L1 Error)\r\n"));
    }

    void alarmListOrder()
    {
        // Twenty-one texts: twelve level signals followed by nine flags, matching the two lists
        // built below.
        const QStringList texts = UiMainTop::alarmTexts();
        QCOMPARE(texts.size(), 21);
        QList<uint> levels;
        for (int i = 0; i < 12; ++i)
            levels << 0;
        QList<uint> flags;
        for (int i = 0; i < 9; ++i)
            flags << 0;
        // With nothing active only the separator line remains.
        QCOMPARE(UiActiveEvent::listText(levels, flags, texts), QStringLiteral("\r\n"));
        // Level 11 at 2 and level 0 at 1 fall on opposite sides of the separator, while flags 0
        // and 8 follow the level-2 entry in index order.
        levels[11] = 2;
        levels[0] = 1;
        flags[0] = 1;
        flags[8] = 1;
        QCOMPARE(UiActiveEvent::listText(levels, flags, texts),
                 QStringLiteral(
                     "Discharge Over Current(L2 Error)\r\nAFE-OV(Error)\r\nAFE Communication Error(Error)\r\n"
                     "\r\nCell Over Voltage(L1 Error)\r\n"));
    }

    // Runs last: it drives the catalogue's online supervision.
    void silentBatteryGoesOfflineKeepingItsVoltage()
    {
        // Ticks the catalogue's supervision OfflineTicks + 1 times with no new frames, so battery
        // 7 is marked Offline while its last readings stay in place.
        UiBaseInfo base;
        base.Slot_ShowMonitorData(Battery);
        UiParallelInfo parallel;
        for (quint32 tick = 0; tick <= SignalValues::OfflineTicks; ++tick)
            SignalValues::instance()->OnTimerTimeout();
        refresh(&base);
        parallel.Slot_ShowMonitorData();
        QCOMPARE(base.findChild<UiKeyValue *>(QStringLiteral("BaseInfoStatus"))->value(),
                 QStringLiteral("Offline"));
        // Going offline changes only the status: the last voltage is still shown on both pages.
        QCOMPARE(valueLabels(base).at(1), QStringLiteral("51.2"));
        QCOMPARE(parallel.packs()[Battery]->statusText(), QStringLiteral("Offline"));
        QCOMPARE(parallel.packs()[Battery]->voltageText(), QStringLiteral("51.20"));
    }
};

QTEST_MAIN(TestLivePages)
#include "tst_livepages.moc"
