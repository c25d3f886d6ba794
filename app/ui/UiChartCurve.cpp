#include "ui/UiChartCurve.h"

#include <cmath>

UiChartCurve::UiChartCurve(const QString &title) : QwtPlotCurve(title)
{
    setRenderHint(QwtPlotItem::RenderAntialiased, false);
    setPaintAttribute(QwtPlotCurve::ClipPolygons, true);
    // Points of a column that land on one pixel are drawn once.
    setPaintAttribute(QwtPlotCurve::FilterPoints, true);
}

void UiChartCurve::drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                              const QRectF &canvasRect, int from, int to) const
{
    if (to < 0)
        to = int(dataSize()) - 1;
    // Each run of values between gaps is a line of its own.
    int runStart = from;
    for (int i = from; i <= to + 1; ++i) {
        if (i <= to && !std::isnan(sample(size_t(i)).y()))
            continue;
        if (i > runStart)
            QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, runStart, i - 1);
        runStart = i + 1;
    }
}
