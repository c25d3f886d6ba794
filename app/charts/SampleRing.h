#pragma once

#include <QtGlobal>

#include <vector>

// One recorded value of a curve; a NaN value marks a gap (the battery was
// offline), where a drawn line must break.
struct ChartSample
{
    qint64 timeMs; // milliseconds since the epoch
    double value;

    bool isGap() const { return value != value; }
};

// A bounded ring of samples in time order: once full, each new sample
// replaces the oldest. The storage is taken and filled in one piece on the
// first sample, so the memory a curve holds is all there from its start and
// never grows: capacity × sizeof(ChartSample).
class SampleRing
{
public:
    explicit SampleRing(int capacity);

    // Times never go backwards: an earlier time is taken as the last one.
    void append(qint64 timeMs, double value);
    // A gap right after a sample; nothing when the ring is empty or already
    // ends in a gap.
    void appendGap(qint64 timeMs);

    int size() const { return mSize; }
    int capacity() const { return mCapacity; }
    // Oldest first.
    const ChartSample &at(int i) const { return mSamples[size_t((mStart + i) % mCapacity)]; }
    // The first index whose time is at or after timeMs (size() if none).
    int lowerBound(qint64 timeMs) const;
    // The first index whose time is after timeMs (size() if none).
    int upperBound(qint64 timeMs) const;
    // Calls visit(sample) for indexes begin to end - 1 in order, straight
    // over the storage (no index arithmetic per sample).
    template <typename Visit> void forEach(int begin, int end, Visit visit) const
    {
        while (begin < end) {
            const int physical = (mStart + begin) % mCapacity;
            const int run = qMin(end - begin, mCapacity - physical);
            const ChartSample *sample = mSamples.data() + physical;
            for (const ChartSample *last = sample + run; sample != last; ++sample)
                visit(*sample);
            begin += run;
        }
    }
    // Bytes held by the samples.
    size_t memoryBytes() const { return mSamples.size() * sizeof(ChartSample); }

private:
    void push(qint64 timeMs, double value);
    // The first index whose sample is not before (binary search; the
    // samples are in time order).
    template <typename Before> int partitionPoint(Before before) const
    {
        int low = 0;
        int high = size();
        while (low < high) {
            const int middle = (low + high) / 2;
            if (before(at(middle)))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    std::vector<ChartSample> mSamples;
    int mCapacity;
    int mSize = 0;
    int mStart = 0; // index of the oldest sample once the ring is full
};
