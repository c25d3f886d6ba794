#include "charts/MinMaxDecimator.h"

#include "charts/SampleRing.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// The samples of one column since the last flush, reduced to the first,
// the lowest, the highest and the last, so that lines join their
// neighbours where the data does.
class Column
{
public:
    void add(const ChartSample &sample)
    {
        if (mCount == 0) {
            mFirst = mLow = mHigh = sample;
        } else {
            if (sample.value < mLow.value)
                mLow = sample;
            if (sample.value > mHigh.value)
                mHigh = sample;
        }
        mLast = sample;
        ++mCount;
    }

    void flushInto(QVector<QPointF> &points)
    {
        if (mCount == 0)
            return;
        std::array<ChartSample, 4> kept = {mFirst, mLow, mHigh, mLast};
        std::stable_sort(kept.begin(), kept.end(),
                         [](const ChartSample &a, const ChartSample &b) { return a.timeMs < b.timeMs; });
        const ChartSample *previous = nullptr;
        for (const ChartSample &sample : kept) {
            if (previous == nullptr || sample.timeMs != previous->timeMs || sample.value != previous->value)
                points.append(QPointF(double(sample.timeMs), sample.value));
            previous = &sample;
        }
        mCount = 0;
    }

private:
    ChartSample mFirst{};
    ChartSample mLow{};
    ChartSample mHigh{};
    ChartSample mLast{};
    int mCount = 0;
};

void appendSample(QVector<QPointF> &points, const ChartSample &sample)
{
    points.append(QPointF(double(sample.timeMs),
                          sample.isGap() ? std::numeric_limits<double>::quiet_NaN() : sample.value));
}

} // namespace

QVector<QPointF> MinMaxDecimator::decimate(const SampleRing &ring, qint64 fromMs, qint64 toMs, int width)
{
    QVector<QPointF> points;
    if (width < 1 || toMs < fromMs)
        return points;
    const int begin = ring.lowerBound(fromMs);
    const int end = ring.upperBound(toMs);
    if (begin > 0)
        appendSample(points, ring.at(begin - 1));
    const double columnMs = double(toMs - fromMs + 1) / width;
    Column column;
    int columnIndex = -1;
    for (int i = begin; i < end; ++i) {
        const ChartSample &sample = ring.at(i);
        if (sample.isGap()) {
            column.flushInto(points);
            appendSample(points, sample);
            continue;
        }
        const int index = int(double(sample.timeMs - fromMs) / columnMs);
        if (index != columnIndex) {
            column.flushInto(points);
            columnIndex = index;
        }
        column.add(sample);
    }
    column.flushInto(points);
    if (end < ring.size())
        appendSample(points, ring.at(end));
    return points;
}
