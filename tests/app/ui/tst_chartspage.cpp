/*
 * Tests the CHARTS page, UiCharts, over the SignalValues singleton. SimulatedBattery objects
 * produce the frames, and FrameBatches batches them. The cases cover choosing curves and saving
 * them in config.txt, filtering the signal chooser, drawing and exporting what the SignalHistory
 * holds, the cell balance bars against UiBaseInfo, and the page's Chinese texts. All cases share
 * one catalogue, so frames from an earlier case stay in it. Each page is built over its own
 * QTemporaryDir, so saved settings do not carry over between cases.
 */
#include "AppConfig.h"
#include "FrameBatches.h"
#include "SimulatedBattery.h"
#include "can/SignalValues.h"
#include "charts/SignalHistory.h"
#include "ui/UiBaseInfo.h"
#include "ui/UiBmuInfo.h"
#include "ui/UiCellBalance.h"
#include "ui/UiChartCurve.h"
#include "ui/UiChartPlots.h"
#include "ui/UiCharts.h"
#include "ui/UiSignalChooser.h"

#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <cmath>

// The CHARTS page over the process's catalogue, fed with the frames of
// simulated batteries.
namespace {
// The start time passed to every SimulatedBattery, so all of them begin on the same clock.
const QDateTime BatteryClock(QDate(2026, 1, 1), QTime(8, 0));

QString stored(const QTemporaryDir &dir, const QString &key)
{
    // Reads a key saved by the page as a string; an absent key gives an empty string.
    return QSettings(dir.filePath(QStringLiteral("config.txt")), QSettings::IniFormat).value(key).toString();
}
} // namespace

class TestChartsPage : public QObject
{
    Q_OBJECT

    SignalValues *mValues = SignalValues::instance();

    // One broadcast period of each battery, a few milliseconds apart so
    // that the samples have times of their own.
    void broadcast(QVector<SimulatedBattery *> batteries, int periods)
    {
        // Each period advances every battery by 1000 and delivers all of that battery's frames as
        // one batch.
        for (int i = 0; i < periods; ++i) {
            for (SimulatedBattery *battery : batteries) {
                battery->advance(1000);
                mValues->OnNewCanFrames(FrameBatches::batchOf(battery->broadcast()));
            }
            QTest::qWait(5);
        }
    }

private slots:
    void curvesAreChosenAndKept()
    {
        QTemporaryDir dir;
        UiCharts page{AppConfig(dir.path()), mValues};
        // A fresh folder has no chartCurves key, so the page starts from the default curves.
        QCOMPARE(page.curves(), ChartSettings::defaultCurves());
        page.chooser()->setBattery(2);
        // Adding with no signal selected is refused with a message; on success addCurve returns an
        // empty string.
        QCOMPARE(page.addCurve(1), QStringLiteral("Choose a signal first."));
        page.chooser()->selectSignal(1);
        QCOMPARE(page.addCurve(1), QString());
        // The added curve, battery 2 with signal 1 on plot 1, is saved as 2/1/1 after the two
        // defaults, with semicolons between curves.
        QCOMPARE(stored(dir, QStringLiteral("chartCurves")), QStringLiteral("0/0/0;0/1/1;2/1/1"));
        // The same battery and signal on another plot is refused, so the duplicate check ignores
        // the plot.
        QCOMPARE(page.addCurve(3), QStringLiteral("This curve is already shown."));
        // With three curves shown and MaxCurves at 8, this adds five more, signals 114 to 118, all
        // on plot 3.
        for (int signal = 114; page.curves().size() < ChartSettings::MaxCurves; ++signal) {
            page.chooser()->selectSignal(signal);
            QCOMPARE(page.addCurve(3), QString());
        }
        // Curves on plot index 3 bring the plot count to four.
        QCOMPARE(page.plots()->plotCount(), 4);
        page.chooser()->selectSignal(5);
        QCOMPARE(page.addCurve(0), QStringLiteral("At most 8 curves can be shown."));
        QCOMPARE(page.history()->trackedCount(), 8);

        // Both the removal and the one-hour window are saved, as the second page built from the
        // same folder shows; its first curve is then the former second default.
        page.removeCurve(0);
        page.setWindowSeconds(3600);
        const UiCharts reopened{AppConfig(dir.path()), mValues};
        QCOMPARE(reopened.curves(), page.curves());
        QCOMPARE(reopened.curves().first(), (ChartCurve{0, 1, 1}));
        QCOMPARE(reopened.plots()->toMs() - reopened.plots()->fromMs(), qint64(3600 * 1000));
    }

    void filterNarrowsTheSignals()
    {
        QTemporaryDir dir;
        UiCharts page{AppConfig(dir.path()), mValues};
        page.chooser()->setFilter(QStringLiteral("cell_1"));
        QCOMPARE(page.chooser()->visibleSignals(),
                 QList<int>({123, 124, 125, 126, 127, 128, 129, 130, 131, 132}));
        // A group's name brings all of its signals.
        page.chooser()->setFilter(QStringLiteral("RELAYS"));
        QCOMPARE(page.chooser()->visibleSignals().size(), 14);
        page.chooser()->setFilter(QString());
        QCOMPARE(page.chooser()->visibleSignals().size(), SignalValues::SignalCount);
    }

    // What is drawn and exported is what the history holds for the range.
    void drawsAndExportsTheHistory()
    {
        SimulatedBattery first(0, 11, BatteryClock);
        SimulatedBattery second(1, 12, BatteryClock);
        // Online before the page records: its status frame is taken.
        broadcast({&first, &second}, 1);
        QTemporaryDir dir;
        UiCharts page{AppConfig(dir.path()), mValues};
        page.resize(1300, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Showing the plots leaves them following the clock.
        QVERIFY(page.plots()->isLive());
        // Only these 20 periods come after the page began recording, hence exactly 20 voltage
        // samples.
        broadcast({&first, &second}, 20);
        const SampleRing *voltage = page.history()->ring(0, 0);
        QCOMPARE(voltage->size(), 20);
        const UiChartCurve *curve = page.plots()->curveItems().first();
        // Twenty samples over a canvas of hundreds of columns: all drawn.
        page.plots()->showRange(voltage->at(0).timeMs, voltage->at(19).timeMs);
        QCOMPARE(int(curve->dataSize()), 20);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(curve->sample(size_t(i)).y(), voltage->at(i).value);

        const QString csv = dir.filePath(QStringLiteral("chart.csv"));
        QCOMPARE(page.exportCsv(csv), 0);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Rows end in CRLF: one header plus one row per sample time, 21 in all.
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QStringLiteral("Time,BAT00 Pack voltage (V),BAT00 Pack current (A)"));
        QCOMPARE(lines.size(), 21);
        // The second field of the last row is the first curve's value: the catalogue's current
        // pack voltage to one decimal.
        QCOMPARE(lines.last().section(QLatin1Char(','), 1, 1),
                 QString::number(mValues->value(0, 0).toFloat(), 'f', 1));

        const QString png = dir.filePath(QStringLiteral("chart.png"));
        QVERIFY(page.exportPng(png));
        // The exported image has the plots widget's size.
        QCOMPARE(QImage(png).size(), page.plots()->size());

        // Reading at the last sample's time gives every curve's last value.
        const QString reading = page.plots()->readingAt(double(voltage->at(19).timeMs));
        QVERIFY2(reading.contains(QStringLiteral("BAT00 Pack voltage (V): %1")
                                      .arg(QString::number(mValues->value(0, 0).toFloat(), 'f', 1))),
                 qPrintable(reading));

        // A zoom holds the range while samples come; reset follows again.
        page.plots()->showRange(voltage->at(5).timeMs, voltage->at(9).timeMs);
        broadcast({&first}, 3);
        page.plots()->redraw();
        // Three more periods of the first battery leave the zoom's end at the time of sample 9,
        // and the view is no longer live.
        QCOMPARE(page.plots()->toMs(), voltage->at(9).timeMs);
        QVERIFY(!page.plots()->isLive());
        page.plots()->resetView();
        QVERIFY(page.plots()->isLive());
        // After the reset, the range ends at or after the newest sample.
        QVERIFY(page.plots()->toMs() >= voltage->at(voltage->size() - 1).timeMs);
    }

    // The bars hold what the base page shows for the battery of the top bar.
    void cellBalanceEqualsTheBasePage()
    {
        QTemporaryDir dir;
        UiCharts page{AppConfig(dir.path()), mValues};
        page.showCellBalance();
        page.show();
        UiBaseInfo base;
        SimulatedBattery battery(3, 5, BatteryClock);
        broadcast({&battery}, 3);
        page.Slot_ShowMonitorData(3);
        base.Slot_ShowMonitorData(3);
        // invokeMethod returns false when no invokable OnTimerTimeout exists, so the check also
        // guards the name.
        QVERIFY(QMetaObject::invokeMethod(&base, "OnTimerTimeout"));

        QStringList shown;
        for (const UiBmuInfo *module : base.findChildren<UiBmuInfo *>())
            shown << module->voltageTexts();
        const QVector<double> bars = page.cellBalance()->barValues();
        // There are 24 bars, but only the first 16 have a voltage text on the base page, and only
        // those are compared.
        QCOMPARE(bars.size(), 24);
        QCOMPARE(shown.size(), 16);
        double high = 0;
        double low = 10;
        for (int cell = 0; cell < 16; ++cell) {
            QCOMPARE(QStringLiteral("%1V").arg(bars[cell], 0, 'f', 3), shown[cell]);
            high = qMax(high, bars[cell]);
            low = qMin(low, bars[cell]);
        }
        // Each extreme is rounded to whole millivolts before subtracting, e.g. 3.4567 V and 3.2001
        // V give 3457 - 3200 = 257 mV.
        const QString difference =
            QStringLiteral("Difference: %1 mV").arg(std::lround(high * 1000) - std::lround(low * 1000));
        QVERIFY2(page.cellBalance()->cellSummary().contains(difference),
                 qPrintable(page.cellBalance()->cellSummary()));

        // Live: a new cell frame of that battery redraws the bars; cells 1
        // to 4 at 3.123, 3.900, 2.500 and 3.300 V.
        CanFrame cells;
        // The key 0x40080 is shifted left by 8 and battery 3 goes in the low byte, the same layout
        // that BroadcastFrames::send builds.
        cells.id = 0x40080 << 8 | 3;
        cells.length = 8;
        const QByteArray data = QByteArray::fromHex("0c330f3c09c40ce4");
        std::copy_n(data.constData(), 8, cells.data.begin());
        mValues->OnNewCanFrames({cells});
        QStringList firstFour;
        for (double volts : page.cellBalance()->barValues().mid(0, 4))
            firstFour << QString::number(volts, 'f', 3);
        // Bars are compared as three-decimal strings rather than as exact doubles.
        QCOMPARE(firstFour, QStringList({"3.123", "3.900", "2.500", "3.300"}));
        // The summary numbers cells from 1 with two digits, so bar index 1 is Cell_02.
        QVERIFY2(page.cellBalance()->cellSummary().contains(QStringLiteral("Highest: Cell_02 3.900V")),
                 qPrintable(page.cellBalance()->cellSummary()));
        QVERIFY(page.cellBalance()->cellSummary().contains(QStringLiteral("Lowest: Cell_03 2.500V")));
    }

    void pageIsChinese()
    {
        QTranslator chinese;
        // QTranslator::load adds the .qm suffix, so this loads cn.qm from the resource folder.
        QVERIFY(chinese.load(QStringLiteral("cn"), QStringLiteral(":/resource/language")));
        QCoreApplication::installTranslator(&chinese);
        QTemporaryDir dir;
        UiCharts page{AppConfig(dir.path()), mValues};
        // The translator is removed as soon as the page is built, so the texts checked below are
        // those set at construction, and later tests run without it.
        QCoreApplication::removeTranslator(&chinese);
        // Words left in Latin letters, but for the file types.
        const QRegularExpression latinWord(QStringLiteral("\\b(?!CSV\\b|PNG\\b)[A-Za-z]{3,}"));
        for (const QPushButton *button : page.findChildren<QPushButton *>())
            QVERIFY2(!latinWord.match(button->text()).hasMatch(), qPrintable(button->text()));
        const auto *tabs = page.findChild<QTabWidget *>(QStringLiteral("ChartsTabs"));
        for (int i = 0; i < tabs->count(); ++i)
            QVERIFY2(!latinWord.match(tabs->tabText(i)).hasMatch(), qPrintable(tabs->tabText(i)));
        // mid(6) skips the six-character battery prefix of the curve title, such as "BAT00 ".
        QVERIFY(!latinWord.match(page.plots()->curveItems().first()->title().text().mid(6)).hasMatch());
    }
};

QTEST_MAIN(TestChartsPage)
#include "tst_chartspage.moc"
