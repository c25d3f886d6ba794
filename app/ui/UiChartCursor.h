#pragma once

#include <qwt_plot_picker.h>

#include <functional>

// The chart cursor: a vertical line that follows the mouse over a plot,
// with a text that reads every curve at that time (the text comes from the
// page, which knows all curves of all plots).
class UiChartCursor : public QwtPlotPicker
{
    Q_OBJECT
public:
    using Reader = std::function<QString(double timeMs)>;

    UiChartCursor(QWidget *canvas, Reader reader);

protected:
    QwtText trackerTextF(const QPointF &pos) const override;

private:
    Reader mReader;
};
