#include "charts/SampleRing.h"

#include <limits>

SampleRing::SampleRing(int capacity) : mCapacity(qMax(1, capacity)) {}

void SampleRing::append(qint64 timeMs, double value)
{
    push(timeMs, value);
}

void SampleRing::appendGap(qint64 timeMs)
{
    if (mSamples.empty() || at(size() - 1).isGap())
        return;
    push(timeMs, std::numeric_limits<double>::quiet_NaN());
}

void SampleRing::push(qint64 timeMs, double value)
{
    if (!mSamples.empty())
        timeMs = qMax(timeMs, at(size() - 1).timeMs);
    if (mSamples.capacity() == 0)
        mSamples.reserve(size_t(mCapacity));
    if (size() < mCapacity) {
        mSamples.push_back({timeMs, value});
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
