#include "charts/SampleRing.h"

#include <limits>

SampleRing::SampleRing(int capacity) : mCapacity(qMax(1, capacity)) {}

void SampleRing::append(qint64 timeMs, double value)
{
    push(timeMs, value);
}

void SampleRing::appendGap(qint64 timeMs)
{
    if (mSize == 0 || at(size() - 1).isGap())
        return;
    push(timeMs, std::numeric_limits<double>::quiet_NaN());
}

void SampleRing::push(qint64 timeMs, double value)
{
    if (mSize > 0)
        timeMs = qMax(timeMs, at(size() - 1).timeMs);
    // Written through at once, so the pages are resident now rather than
    // one by one over the day the ring takes to fill.
    if (mSamples.empty())
        mSamples.resize(size_t(mCapacity), ChartSample{0, 0.0});
    if (mSize < mCapacity) {
        mSamples[size_t(mSize++)] = {timeMs, value};
        return;
    }
    mSamples[size_t(mStart)] = {timeMs, value};
    mStart = (mStart + 1) % mCapacity;
}

int SampleRing::lowerBound(qint64 timeMs) const
{
    return partitionPoint([timeMs](const ChartSample &sample) { return sample.timeMs < timeMs; });
}

int SampleRing::upperBound(qint64 timeMs) const
{
    return partitionPoint([timeMs](const ChartSample &sample) { return sample.timeMs <= timeMs; });
}
