/*
 * Tracks the mouse over a plot canvas without any click, drawing a vertical line and a text box.
 * The text comes entirely from the Reader given at construction, which is called with the time
 * under the pointer.
 */
#include "ui/UiChartCursor.h"

#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_text.h>

#include <QColor>

UiChartCursor::UiChartCursor(QWidget *canvas, Reader reader)
    : QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::VLineRubberBand, QwtPicker::AlwaysOn,
                    canvas),
      mReader(std::move(reader))
{
    setStateMachine(new QwtPickerTrackerMachine);
    setRubberBandPen(QColor(QStringLiteral("#25F5C5")));
    setTrackerPen(QColor(QStringLiteral("#1F2D2A")));
}

QwtText UiChartCursor::trackerTextF(const QPointF &pos) const
{
    QwtText text(mReader(pos.x()));
    // A nearly opaque white background keeps the text readable over the curves.
    text.setBackgroundBrush(QColor(255, 255, 255, 220));
    text.setRenderFlags(Qt::AlignLeft | Qt::AlignTop);
    return text;
}
