#pragma once

#include "charts/ChartCsv.h"
#include "charts/ChartSettings.h"

#include <QRectF>
#include <QVector>
#include <QWidget>

class QTimer;
class QwtLegend;
class QwtPlot;
class SignalHistory;
class UiChartCurve;

// One to four stacked plots over a shared time axis, drawing the chosen
// curves from the signal history. Live, the time axis ends at now and spans
// the chosen window; pausing, zooming (wheel, or a rubber band with the left
// button) and panning (right button) hold a range of their own until reset.
// Every redraw thins each curve to the canvas width, keeping each pixel
// column's extremes.
class UiChartPlots : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RedrawDelayMs = 250; // coalesces the batches of a broadcast
    static constexpr int MaxRedrawDelayMs = 2000;

    // units and decimals: the catalogue's, per signal.
    UiChartPlots(SignalHistory *history, const QStringList &units, const QList<int> &decimals,
                 QWidget *parent = nullptr);

    void setCurves(const QVector<ChartCurve> &curves);
    void setWindowSeconds(int seconds);
    void setPaused(bool paused);
    bool isPaused() const { return mPaused; }
    bool isLive() const { return !mPaused && !mHeld; }
    // Back to live, every value axis fitted again.
    void resetView();
    // A range of its own, as a zoom sets it.
    void showRange(qint64 fromMs, qint64 toMs);

    qint64 fromMs() const { return mFromMs; }
    qint64 toMs() const { return mToMs; }
    int plotCount() const;
    QwtPlot *plot(int index) const { return mPlots.value(index); }
    const QVector<UiChartCurve *> &curveItems() const { return mCurveItems; }
    // The curves as the CSV export takes them.
    QVector<ChartCsv::Column> csvColumns() const;
    // Time and the value of every shown curve at or before timeMs.
    QString readingAt(double timeMs) const;
    // Thins every curve for the current range and repaints now.
    void redraw();

    static QString curveTitle(const ChartCurve &curve, const QString &unit);

signals:
    // The range stopped following the clock (zoom or pan).
    void heldChanged(bool held);

protected:
    // Hidden, the plots are not redrawn: catch up on showing.
    void showEvent(QShowEvent *event) override;

private slots:
    void OnSamplesAdded();
    void OnZoomRect(const QRectF &rect);

private:
    void buildPlot(int index);
    void OnScaleChanged(int plotIndex);
    void fitValueAxis(int plotIndex);
    void layoutAxes();
    void setHeld(bool held);

    SignalHistory *mHistory;
    QStringList mUnits;
    QList<int> mDecimals;
    QVector<ChartCurve> mCurves;
    QVector<UiChartCurve *> mCurveItems;
    QVector<QWidget *> mRows; // a plot and its legend
    QVector<QwtLegend *> mLegends;
    QVector<QwtPlot *> mPlots;
    QVector<bool> mValueAxisHeld;
    QTimer *mRedrawTimer;
    qint64 mWindowMs = qint64(ChartSettings::DefaultWindowSeconds) * 1000;
    qint64 mFromMs = 0;
    qint64 mToMs = 0;
    bool mPaused = false;
    bool mHeld = false;     // a zoom or pan holds the range
    bool mApplying = false; // the axes are being set by this class
};
