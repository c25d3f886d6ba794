#include "charts/MinMaxDecimator.h"

#include "charts/SampleRing.h"

#include <algorithm>
#include <array>
#include <cmath>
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
    const auto columnOf = [fromMs, columnMs](qint64 timeMs) {
        return int(double(timeMs - fromMs) / columnMs);
    };
    Column column;
    // The samples come in time order: the column changes only when a sample
    // passes the current column's end, which is all that is worked out.
    qint64 columnEnd = std::numeric_limits<qint64>::min();
    ring.forEach(begin, end, [&](const ChartSample &sample) {
        if (sample.isGap()) {
            column.flushInto(points);
            appendSample(points, sample);
            return;
        }
        if (sample.timeMs >= columnEnd) {
            column.flushInto(points);
            const int index = columnOf(sample.timeMs);
            // From just below the edge up to the first time in the next
            // column, by the same rounding as columnOf.
            columnEnd = fromMs + qint64(std::floor((index + 1) * columnMs)) - 1;
            while (columnOf(columnEnd) <= index)
                ++columnEnd;
        }
        column.add(sample);
    });
    column.flushInto(points);
    if (end < ring.size())
        appendSample(points, ring.at(end));
    return points;
}
