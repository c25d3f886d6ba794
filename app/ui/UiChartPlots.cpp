/*
 * Shows up to MaxPlots stacked time plots of battery signals from SignalHistory, all sharing one
 * time range. setCurves attaches one UiChartCurve per ChartCurve to its plot and tells the history
 * to track only those pairs. redraw decimates each ring to its canvas width over mFromMs to mToMs,
 * sets each shown plot's time axis and refits its value axis. While isLive holds, redraw moves the
 * range to end at the history's now, and new samples schedule a single-shot redraw; zooming,
 * panning and showRange hold the range instead. mApplying marks scale changes made here so that
 * OnScaleChanged ignores them.
 */
#include "ui/UiChartPlots.h"

#include "charts/MinMaxDecimator.h"
#include "charts/SignalHistory.h"
#include "charts/SignalLabels.h"
#include "ui/UiChartCursor.h"
#include "ui/UiChartCurve.h"

#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>
#include <qwt_scale_widget.h>

#include <QDateTime>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {
// Curve i takes Colors[i % MaxCurves], so colours repeat once there are more curves than entries.
const char *const Colors[ChartSettings::MaxCurves] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                                      "#9467bd", "#8c564b", "#e377c2", "#17becf"};
const int ValueAxisExtent = 64; // px, the same on every plot so that the canvases line up
const int LegendWidth = 250;
const QSize MinimumPlotSize(300, 100);
const double WheelFactor = 0.8;
} // namespace

UiChartPlots::UiChartPlots(SignalHistory *history, const QStringList &units, const QList<int> &decimals,
                           QWidget *parent)
    : QWidget(parent), mHistory(history), mUnits(units), mDecimals(decimals), mRedrawTimer(new QTimer(this))
{
    // The range starts as the last mWindowMs ending now, so the axes built next already have a
    // span before any curve exists.
    mToMs = mHistory->now();
    mFromMs = mToMs - mWindowMs;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (int i = 0; i < ChartSettings::MaxPlots; ++i)
        buildPlot(i);
    // No plot's value axis starts held, so every plot is fitted to its data.
    mValueAxisHeld.fill(false, ChartSettings::MaxPlots);
    // Single-shot: OnSamplesAdded starts it only when no redraw is already pending.
    mRedrawTimer->setSingleShot(true);
    connect(mRedrawTimer, &QTimer::timeout, this, &UiChartPlots::redraw);
    connect(mHistory, &SignalHistory::samplesAdded, this, &UiChartPlots::OnSamplesAdded);
}

void UiChartPlots::buildPlot(int index)
{
    auto *plot = new QwtPlot;
    plot->setObjectName(QStringLiteral("ChartPlot%1").arg(index));
    plot->setCanvasBackground(Qt::white);
    // Every redraw paints the whole canvas anyway: straight onto the
    // widget, without a second copy through a backing store.
    if (auto *canvas = qobject_cast<QwtPlotCanvas *>(plot->canvas()))
        canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    // A plot may be narrower than its scales would like: the page keeps its
    // place in the window.
    plot->setMinimumSize(MinimumPlotSize);
    // Time axis values are milliseconds since the epoch, shown in local time.
    plot->setAxisScaleDraw(QwtPlot::xBottom, new QwtDateScaleDraw(Qt::LocalTime));
    plot->setAxisScaleEngine(QwtPlot::xBottom, new QwtDateScaleEngine(Qt::LocalTime));
    // Every plot gets the same minimum width for its value axis, so that the canvases start at the
    // same x.
    plot->axisWidget(QwtPlot::yLeft)->scaleDraw()->setMinimumExtent(ValueAxisExtent);
    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QColor(QStringLiteral("#e6f2ef")), 1);
    grid->attach(plot);

    // The legend stands beside the plot, not inside it, so that every
    // plot's canvas gets the same width and their time axes line up.
    auto *legend = new QwtLegend;
    legend->setDefaultItemMode(QwtLegendData::Checkable);
    legend->setFixedWidth(LegendWidth);
    connect(plot, &QwtPlot::legendDataChanged, legend, &QwtLegend::updateLegend);
    // Ticking a legend entry shows or hides its curve. fitValueAxis and readingAt both skip hidden
    // curves.
    connect(legend, &QwtLegend::checked, this, [plot](const QVariant &info, bool on, int) {
        if (QwtPlotItem *item = plot->infoToItem(info)) {
            item->setVisible(on);
            plot->replot();
        }
    });
    auto *row = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(plot, 1);
    rowLayout->addWidget(legend);

    auto *magnifier = new QwtPlotMagnifier(plot->canvas());
    // With no mouse button, only the wheel zooms, and only along the time axis because yLeft is
    // disabled.
    magnifier->setMouseButton(Qt::NoButton);
    magnifier->setAxisEnabled(QwtPlot::yLeft, false);
    magnifier->setWheelFactor(WheelFactor);
    auto *panner = new QwtPlotPanner(plot->canvas());
    panner->setMouseButton(Qt::RightButton);
    panner->setAxisEnabled(QwtPlot::yLeft, false);
    auto *zoom = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::RectRubberBand,
                                   QwtPicker::AlwaysOff, plot->canvas());
    zoom->setStateMachine(new QwtPickerDragRectMachine);
    zoom->setRubberBandPen(QColor(QStringLiteral("#25F5C5")));
    // A dragged rectangle sets both axes. The value axis is marked held so later redraws keep it,
    // and the time span goes through showRange to every plot.
    connect(zoom, QOverload<const QRectF &>::of(&QwtPlotPicker::selected), this,
            [this, index](const QRectF &rect) {
                mValueAxisHeld[index] = true;
                mPlots[index]->setAxisScale(QwtPlot::yLeft, rect.top(), rect.bottom());
                OnZoomRect(rect);
            });
    // The cursor's text covers the curves on all plots, not only this one.
    new UiChartCursor(plot->canvas(), [this](double timeMs) { return readingAt(timeMs); });
    // The scales are always set by hand: Qwt's own fitting (to an empty
    // plot at first) never moves them.
    mApplying = true;
    plot->setAxisScale(QwtPlot::xBottom, double(mFromMs), double(mToMs));
    plot->setAxisScale(QwtPlot::yLeft, 0, 1);
    mApplying = false;
    // Connected after the initial scale is set, so it sees only later changes from the wheel, the
    // panner or redraw.
    connect(plot->axisWidget(QwtPlot::xBottom), &QwtScaleWidget::scaleDivChanged, this,
            [this, index] { OnScaleChanged(index); });

    layout()->addWidget(row);
    mRows << row;
    mLegends << legend;
    mPlots << plot;
}

QString UiChartPlots::curveTitle(const ChartCurve &curve, const QString &unit)
{
    return QStringLiteral("BAT%1 %2")
        .arg(curve.battery, 2, 10, QLatin1Char('0'))
        .arg(SignalLabels::nameWithUnit(curve.signal, unit));
}

void UiChartPlots::setCurves(const QVector<ChartCurve> &curves)
{
    // The old curve items are deleted before the new ones are made, which also takes them off
    // their plots.
    qDeleteAll(mCurveItems);
    mCurveItems.clear();
    mCurves = curves;
    QVector<QPair<quint8, int>> pairs;
    for (int i = 0; i < curves.size(); ++i) {
        const ChartCurve &curve = curves[i];
        pairs << qMakePair(curve.battery, curve.signal);
        // A signal without a unit entry gets an empty unit from QList::value.
        auto *item = new UiChartCurve(curveTitle(curve, mUnits.value(curve.signal)));
        item->setPen(QColor(QLatin1String(Colors[i % ChartSettings::MaxCurves])), 1);
        // A plot number past the last one goes to the last plot, and a negative number goes to
        // plot 0.
        item->attach(mPlots[qBound(0, curve.plot, ChartSettings::MaxPlots - 1)]);
        mCurveItems << item;
    }
    // From now on the history tracks only these battery and signal pairs.
    mHistory->trackOnly(pairs);
    layoutAxes();
    // New legend entries start checked: every curve is shown.
    for (int i = 0; i < mPlots.size(); ++i) {
        QwtPlot *plot = mPlots[i];
        // Builds the legend entries first, so that legendWidget finds a label to check.
        plot->updateLegend();
        for (UiChartCurve *item : mCurveItems) {
            if (item->plot() == plot) {
                if (auto *label =
                        qobject_cast<QwtLegendLabel *>(mLegends[i]->legendWidget(plot->itemToInfo(item))))
                    label->setChecked(true);
            }
        }
    }
    redraw();
}

// Plots up to the highest one used are shown (at least one); only the
// lowest shows the time scale.
void UiChartPlots::layoutAxes()
{
    // Curves on plots 0 and 2 give a count of 3: plots 0 to 2 are shown, plot 1 stays empty, and
    // only plot 2 carries the time scale.
    const int count = plotCount();
    for (int i = 0; i < mPlots.size(); ++i) {
        mRows[i]->setVisible(i < count);
        mPlots[i]->enableAxis(QwtPlot::xBottom, i == count - 1);
    }
}

int UiChartPlots::plotCount() const
{
    // Starts at 1 so that an empty curve list still shows one plot.
    int count = 1;
    for (const ChartCurve &curve : mCurves)
        count = qMax(count, qBound(0, curve.plot, ChartSettings::MaxPlots - 1) + 1);
    return count;
}

void UiChartPlots::setWindowSeconds(int seconds)
{
    // Converting to qint64 before multiplying keeps large windows from overflowing an int;
    // resetView then goes back to live.
    mWindowMs = qint64(seconds) * 1000;
    resetView();
}

void UiChartPlots::setPaused(bool paused)
{
    mPaused = paused;
    // Resuming also drops a held range, so the view jumps back to live.
    if (!paused)
        setHeld(false);
    redraw();
}

void UiChartPlots::resetView()
{
    // Clears every held value axis, the pause and any held range.
    mValueAxisHeld.fill(false);
    mPaused = false;
    setHeld(false);
    redraw();
}

void UiChartPlots::showRange(qint64 fromMs, qint64 toMs)
{
    // An empty or reversed range, such as a zero-width zoom drag, is ignored.
    if (toMs <= fromMs)
        return;
    mFromMs = fromMs;
    mToMs = toMs;
    setHeld(true);
    redraw();
}

void UiChartPlots::setHeld(bool held)
{
    // heldChanged is emitted only when the state really changes.
    if (mHeld == held)
        return;
    mHeld = held;
    emit heldChanged(held);
}

void UiChartPlots::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches up on samples that arrived while the page was hidden, since OnSamplesAdded skips
    // redraws then.
    redraw();
}

// A wide window moves by a pixel only every window / width: redrawing more
// often shows nothing new. Between a quarter and two seconds.
void UiChartPlots::OnSamplesAdded()
{
    if (!isLive() || !isVisible() || mRedrawTimer->isActive())
        return;
    // Worked example: a 600 s window on a 1200 px canvas gives 500 ms per pixel, which becomes the
    // delay if it lies within the bounds; a 60 s window gives 50 ms, which is raised to
    // RedrawDelayMs.
    const qint64 pixelMs = mWindowMs / qMax(1, mPlots[0]->canvas()->width());
    mRedrawTimer->start(int(qBound(qint64(RedrawDelayMs), pixelMs, qint64(MaxRedrawDelayMs))));
}

void UiChartPlots::OnZoomRect(const QRectF &rect)
{
    showRange(qint64(rect.left()), qint64(rect.right()));
}

// The wheel and the panner move one plot's time axis: the others follow.
void UiChartPlots::OnScaleChanged(int plotIndex)
{
    // Ignores changes made by this code and changes on hidden plots; any other new span becomes
    // the held range for all plots.
    if (mApplying || plotIndex >= plotCount())
        return;
    const QwtScaleDiv &div = mPlots[plotIndex]->axisScaleDiv(QwtPlot::xBottom);
    const qint64 from = qint64(div.lowerBound());
    const qint64 to = qint64(div.upperBound());
    if (from != mFromMs || to != mToMs)
        showRange(from, to);
}

void UiChartPlots::redraw()
{
    // When live, the range ends at now; otherwise the stored range stays.
    if (isLive()) {
        mToMs = mHistory->now();
        mFromMs = mToMs - mWindowMs;
    }
    // mApplying stays set while the axes are set here, so OnScaleChanged does not treat these
    // changes as user moves.
    mApplying = true;
    for (int i = 0; i < mCurveItems.size(); ++i) {
        const ChartCurve &curve = mCurves[i];
        const SampleRing *ring = mHistory->ring(curve.battery, curve.signal);
        // decimate gets the canvas width in pixels, never less than 1.
        const int width = qMax(1, mCurveItems[i]->plot()->canvas()->width());
        // A pair with no ring shows an empty curve.
        mCurveItems[i]->setSamples(ring ? MinMaxDecimator::decimate(*ring, mFromMs, mToMs, width)
                                        : QVector<QPointF>());
    }
    for (int i = 0; i < plotCount(); ++i) {
        mPlots[i]->setAxisScale(QwtPlot::xBottom, double(mFromMs), double(mToMs));
        fitValueAxis(i);
        mPlots[i]->replot();
    }
    mApplying = false;
}

// The value axis spans what the shown curves hold in the time range.
void UiChartPlots::fitValueAxis(int plotIndex)
{
    // A held axis, set by a zoom drag, keeps its range until resetView.
    if (mValueAxisHeld[plotIndex])
        return;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const UiChartCurve *item : mCurveItems) {
        if (item->plot() != mPlots[plotIndex] || !item->isVisible())
            continue;
        for (size_t i = 0; i < item->dataSize(); ++i) {
            const QPointF point = item->sample(i);
            if (std::isnan(point.y()) || point.x() < mFromMs || point.x() > mToMs)
                continue;
            low = qMin(low, point.y());
            high = qMax(high, point.y());
        }
    }
    // If no visible point falls in the range, low stays above high and the axis falls back to 0 to
    // 1.
    if (low > high) {
        low = 0;
        high = 1;
    }
    // Worked examples: values from 10 to 30 get a margin of 1 on each side, giving 9 to 31. A flat
    // 200 gets max(0.5, 2) = 2, giving 198 to 202. A flat 0 gets 0.5.
    const double margin = high > low ? (high - low) * 0.05 : qMax(0.5, std::abs(high) * 0.01);
    mPlots[plotIndex]->setAxisScale(QwtPlot::yLeft, low - margin, high + margin);
}

QVector<ChartCsv::Column> UiChartPlots::csvColumns() const
{
    QVector<ChartCsv::Column> columns;
    for (int i = 0; i < mCurves.size(); ++i) {
        const ChartCurve &curve = mCurves[i];
        // Curves with no ring are left out, so there may be fewer columns than curves; decimals
        // default to 3.
        if (const SampleRing *ring = mHistory->ring(curve.battery, curve.signal))
            columns.append({mCurveItems[i]->title().text(), ring, mDecimals.value(curve.signal, 3)});
    }
    return columns;
}

QString UiChartPlots::readingAt(double timeMs) const
{
    QStringList lines{
        QDateTime::fromMSecsSinceEpoch(qint64(timeMs)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))};
    for (int i = 0; i < mCurves.size(); ++i) {
        if (!mCurveItems[i]->isVisible())
            continue;
        const ChartCurve &curve = mCurves[i];
        const SampleRing *ring = mHistory->ring(curve.battery, curve.signal);
        // Reads the sample just before the index upperBound returns for that time; -1 means there
        // is no sample to show.
        const int at = ring ? ring->upperBound(qint64(timeMs)) - 1 : -1;
        // With no sample, or a gap sample, the line shows --.
        const QString value =
            at < 0 || ring->at(at).isGap()
                ? QStringLiteral("--")
                : QString::number(ring->at(at).value, 'f', mDecimals.value(curve.signal, 3));
        lines << QStringLiteral("%1: %2").arg(mCurveItems[i]->title().text(), value);
    }
    return lines.join(QLatin1Char('\n'));
}
