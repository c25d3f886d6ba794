#pragma once

#include <qwt_plot_curve.h>

// A curve whose line breaks at points with a NaN value (a battery that was
// offline), instead of joining across them.
class UiChartCurve : public QwtPlotCurve
{
public:
    explicit UiChartCurve(const QString &title);

protected:
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                    const QRectF &canvasRect, int from, int to) const override;
};
