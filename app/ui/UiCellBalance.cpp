/*
 * Draws the selected battery's cell voltages and temperatures as two bar charts, each with a
 * summary line above it. Each Chart holds three bar series: the highest and lowest values get
 * their own coloured series, and all other values share one. One marker per bar prints its value.
 * refresh takes a CellBalance snapshot from SignalValues, passes each chart to showBars and
 * rewrites the summaries. It runs at construction, on a battery change, and when a decoded frame
 * id belongs to the chosen battery's temperature or shown cell keys while the page is visible.
 */
#include "ui/UiCellBalance.h"

#include "can/SignalValues.h"
#include "charts/CellBalance.h"

#include <qwt_column_symbol.h>
#include <qwt_plot.h>
#include <qwt_plot_barchart.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_draw.h>
#include <qwt_text.h>

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {
const quint32 TemperatureKey = 0x30080;
const quint32 FirstCellKey = 0x40080;
const quint32 LastShownCellKey = 0x40380; // cells 13 to 16

QwtColumnSymbol *columnSymbol(const char *color)
{
    auto *symbol = new QwtColumnSymbol(QwtColumnSymbol::Box);
    symbol->setFrameStyle(QwtColumnSymbol::Plain);
    symbol->setLineWidth(0);
    symbol->setPalette(QPalette(QColor(QLatin1String(color))));
    return symbol;
}

QwtPlotBarChart *barChart(QwtPlot *plot, const char *color)
{
    auto *bars = new QwtPlotBarChart;
    bars->setSymbol(columnSymbol(color));
    // Each bar 0.7 of the distance between two cells, whatever the width.
    bars->setLayoutPolicy(QwtPlotAbstractBarChart::ScaleSamplesToAxes);
    bars->setLayoutHint(0.7);
    bars->attach(plot);
    return bars;
}

// Names under the bars: "Cell_01" ... or "Temp_1" ...
class BarNames : public QwtScaleDraw
{
public:
    explicit BarNames(QString pattern, bool padded) : mPattern(std::move(pattern)), mPadded(padded) {}
    QwtText label(double value) const override
    {
        // Bar positions start at 0 while names start at 1: position 4 is named 5, or 05 when
        // padded.
        return QwtText(mPattern.arg(int(value) + 1, mPadded ? 2 : 1, 10, QLatin1Char('0')));
    }

private:
    QString mPattern;
    bool mPadded;
};
} // namespace

UiCellBalance::UiCellBalance(SignalValues *values, QWidget *parent) : QWidget(parent), mValues(values)
{
    auto *layout = new QVBoxLayout(this);
    // Named as the base page names them.
    mCells = buildChart(tr("Cell voltages (V)"), CellBalance::CellCount,
                        QCoreApplication::translate("UiBmuInfo", "Cell_%1"));
    mTemperatures = buildChart(tr("Temperatures (℃)"), CellBalance::SensorCount,
                               QCoreApplication::translate("UiBmuInfo", "Temp_%1"));
    // Each summary sits above its plot, and the plot takes the spare height.
    for (const Chart *chart : {&mCells, &mTemperatures}) {
        layout->addWidget(chart->summary);
        layout->addWidget(chart->plot, 1);
    }
    connect(mValues, &SignalValues::framesDecoded, this, &UiCellBalance::OnFramesDecoded);
    refresh();
}

UiCellBalance::Chart UiCellBalance::buildChart(const QString &title, int count, const QString &namePattern)
{
    Chart chart;
    chart.plot = new QwtPlot(QwtText(title), this);
    chart.plot->setCanvasBackground(Qt::white);
    chart.plot->setMinimumSize(300, 150);
    // Names are padded only when there are more than 9 bars, so 16 cells read Cell_01 to Cell_16
    // while 8 sensors read Temp_1 to Temp_8.
    chart.plot->setAxisScaleDraw(QwtPlot::xBottom, new BarNames(namePattern, count > 9));
    // Ticks fall on each integer bar position, with half a step of room at both ends.
    chart.plot->setAxisScale(QwtPlot::xBottom, -0.5, count - 0.5, 1);
    chart.plot->setAxisMaxMinor(QwtPlot::xBottom, 0);
    chart.bars = barChart(chart.plot, "#3CC472");
    chart.highest = barChart(chart.plot, "#E0382C");
    chart.lowest = barChart(chart.plot, "#1f77b4");
    for (int i = 0; i < count; ++i) {
        auto *label = new QwtPlotMarker;
        label->setLabelAlignment(Qt::AlignTop | Qt::AlignHCenter);
        label->attach(chart.plot);
        chart.labels << label;
    }
    chart.summary = new QLabel(this);
    chart.summary->setObjectName(QStringLiteral("CellBalanceSummary"));
    chart.summary->setStyleSheet(
        QStringLiteral("font: normal normal 15px \"Microsoft YaHei\";color: #1F2D2A;"));
    return chart;
}

void UiCellBalance::Slot_ShowMonitorData(uint devId)
{
    // Ids past the catalogue's device range are ignored, and the current battery stays.
    if (devId >= SignalValues::DeviceCount)
        return;
    mBattery = int(devId);
    refresh();
}

void UiCellBalance::OnFramesDecoded(const QVector<quint32> &ids)
{
    // A hidden page skips redraws and keeps its older values until a later matching frame, a
    // battery change or a call to refresh.
    if (!isVisible())
        return;
    for (const quint32 id : ids) {
        // The low byte of an id is compared with the battery and the rest with the keys. An id
        // whose low byte is 3 matters only when battery 3 is chosen.
        const quint32 key = id >> 8;
        if (int(id & 0xFF) == mBattery &&
            (key == TemperatureKey || (key >= FirstCellKey && key <= LastShownCellKey))) {
            refresh();
            // One refresh covers the whole batch, so the remaining ids are not checked.
            return;
        }
    }
}

void UiCellBalance::refresh()
{
    const CellBalance balance = CellBalance::of(*mValues, quint32(mBattery));
    QVector<double> cells(balance.cellVolts.begin(), balance.cellVolts.end());
    QVector<double> temperatures(balance.temperatures.begin(), balance.temperatures.end());
    // Cells get 3 decimals and a 0.02 margin; temperatures get whole numbers and a margin of 2.
    showBars(mCells, cells, balance.highestCell, balance.lowestCell, 3, 0.02);
    showBars(mTemperatures, temperatures, balance.hottestSensor, balance.coldestSensor, 0, 2);
    mCells.summary->setText(tr("BAT %1   Highest: Cell_%2 %3V   Lowest: Cell_%4 %5V   Difference: %6 mV")
                                .arg(mBattery, 2, 10, QLatin1Char('0'))
                                .arg(balance.highestCell + 1, 2, 10, QLatin1Char('0'))
                                .arg(cells[balance.highestCell], 0, 'f', 3)
                                .arg(balance.lowestCell + 1, 2, 10, QLatin1Char('0'))
                                .arg(cells[balance.lowestCell], 0, 'f', 3)
                                .arg(balance.cellDifferenceMv()));
    mTemperatures.summary->setText(tr("Highest: T-%1 %2℃   Lowest: T-%3 %4℃   Difference: %5℃")
                                       .arg(balance.hottestSensor + 1)
                                       .arg(balance.temperatures[size_t(balance.hottestSensor)])
                                       .arg(balance.coldestSensor + 1)
                                       .arg(balance.temperatures[size_t(balance.coldestSensor)])
                                       .arg(balance.temperatureDifference()));
    // Stored cells first, then sensors, the order barValues reports.
    mBarValues = cells + temperatures;
}

void UiCellBalance::showBars(Chart &chart, const QVector<double> &values, int highest, int lowest,
                             int decimals, double margin)
{
    QVector<QPointF> others;
    for (int i = 0; i < values.size(); ++i) {
        // The highest and lowest bars are left out of the plain series because their own coloured
        // series draw them.
        if (i != highest && i != lowest)
            others << QPointF(i, values[i]);
        chart.labels[i]->setValue(i, values[i]);
        chart.labels[i]->setLabel(QwtText(QString::number(values[i], 'f', decimals)));
    }
    chart.bars->setSamples(others);
    chart.highest->setSamples(QVector<QPointF>{QPointF(highest, values[highest])});
    // When all values are equal, highest and lowest are the same index, so only the highest bar is
    // drawn.
    chart.lowest->setSamples(highest == lowest ? QVector<QPointF>()
                                               : QVector<QPointF>{QPointF(lowest, values[lowest])});
    // The bars stand on the axis' floor, so that millivolts of spread show.
    const double floor = values[lowest] - margin;
    // All three series share the floor, so every bar starts at the bottom of the axis.
    for (QwtPlotBarChart *bars : {chart.bars, chart.highest, chart.lowest})
        bars->setBaseline(floor);
    // Worked example: lowest 3.280, highest 3.310 and margin 0.02 give an axis from 3.260 to
    // 3.350, so the 30 mV spread fills a third of the height.
    chart.plot->setAxisScale(QwtPlot::yLeft, floor, values[highest] + 2 * margin);
    chart.plot->replot();
}

QString UiCellBalance::cellSummary() const
{
    return mCells.summary->text();
}

QString UiCellBalance::temperatureSummary() const
{
    return mTemperatures.summary->text();
}

QVector<double> UiCellBalance::barValues() const
{
    return mBarValues;
}
