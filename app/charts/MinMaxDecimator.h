#pragma once

#include <QPointF>
#include <QVector>

class SampleRing;

// Thins a ring's samples for drawing: the time range is cut into one column
// per pixel, and of the samples in a column only the lowest, the highest,
// the first and the last are kept, in the order they came. A one-sample
// spike therefore survives any zoom. Gaps stay as points with a NaN value, where a line must break.
// Points: x = time in ms since the epoch, y = value.
class MinMaxDecimator
{
public:
    // The samples from fromMs to toMs over width columns, with the nearest
    // sample on each side beyond the range so that a line reaches the edges.
    static QVector<QPointF> decimate(const SampleRing &ring, qint64 fromMs, qint64 toMs, int width);
};
