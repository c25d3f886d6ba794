/*
 * Keeps one bounded sample ring for each tracked battery/signal pair, fed by SignalValues
 * notifications. After each decoded batch, every curve whose frame arrived gets one sample at the
 * batch time, with the value read back from the store. A battery reported offline gets a gap
 * instead. Curves are held through unique_ptr, so a ring pointer from ring() stays valid until its
 * curve is untracked. The clock can be replaced, and a null clock falls back to the wall clock.
 */
#include "charts/SignalHistory.h"

#include "can/SignalCatalogue.h"
#include "can/SignalValues.h"

#include <QDateTime>

#include <algorithm>

struct SignalHistory::Curve
{
    quint8 battery;
    int signal;
    quint32 frameKey;
    const SignalDescriptor *descriptor;
    SampleRing ring;
    // Compared with the current batch number so that a curve takes at most one sample per call.
    quint64 batch; // the last batch that sampled this curve
};

namespace {

// As the pages read them: reals as float, integers signed where the
// catalogue shifts them below zero (temperatures), else unsigned.
double valueOf(const SignalDescriptor &descriptor, const QVariant &value)
{
    if (descriptor.kind == SignalDescriptor::RealKind)
        return double(value.toFloat());
    // A negative catalogue offset means the value can go below zero, so it is read as signed.
    return descriptor.offset < 0 ? double(value.toInt()) : double(value.toUInt());
}

} // namespace

SignalHistory::SignalHistory(SignalValues *values, QObject *parent, Clock clock, int capacity)
    : QObject(parent), mValues(values), mCapacity(capacity)
{
    setClock(std::move(clock));
    connect(mValues, &SignalValues::framesDecoded, this, &SignalHistory::OnFramesDecoded);
    connect(mValues, &SignalValues::deviceOffline, this, &SignalHistory::OnDeviceOffline);
}

SignalHistory::~SignalHistory() = default;

void SignalHistory::track(quint8 battery, int signal)
{
    // Out-of-range pairs and pairs already tracked are ignored.
    if (battery >= SignalValues::DeviceCount || signal < 0 || signal >= SignalCatalogue::SignalCount ||
        find(battery, signal) != nullptr)
        return;
    const SignalCatalogue::Row &row = SignalCatalogue::rows()[size_t(signal)];
    // The ring allocates its full storage only on its first sample, so tracking alone costs little
    // memory.
    mCurves.push_back(std::unique_ptr<Curve>(
        new Curve{battery, signal, row.frameKey, &row.descriptor, SampleRing(mCapacity), 0}));
}

void SignalHistory::untrack(quint8 battery, int signal)
{
    // Removing a curve destroys its ring, and any pointer earlier returned by ring() for it
    // dangles.
    mCurves.erase(std::remove_if(mCurves.begin(), mCurves.end(),
                                 [&](const std::unique_ptr<Curve> &curve) {
                                     return curve->battery == battery && curve->signal == signal;
                                 }),
                  mCurves.end());
}

void SignalHistory::trackOnly(const QVector<QPair<quint8, int>> &pairs)
{
    // Curves not in the list are dropped first. track then adds the missing ones, and curves that
    // stay keep their samples.
    mCurves.erase(std::remove_if(mCurves.begin(), mCurves.end(),
                                 [&](const std::unique_ptr<Curve> &curve) {
                                     return !pairs.contains(qMakePair(curve->battery, curve->signal));
                                 }),
                  mCurves.end());
    for (const auto &pair : pairs)
        track(pair.first, pair.second);
}

SignalHistory::Curve *SignalHistory::find(quint8 battery, int signal) const
{
    for (const auto &curve : mCurves) {
        if (curve->battery == battery && curve->signal == signal)
            return curve.get();
    }
    return nullptr;
}

const SampleRing *SignalHistory::ring(quint8 battery, int signal) const
{
    const Curve *curve = find(battery, signal);
    return curve ? &curve->ring : nullptr;
}

qint64 SignalHistory::now() const
{
    return mClock();
}

void SignalHistory::setClock(Clock clock)
{
    mClock = clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); });
}

size_t SignalHistory::memoryBytes() const
{
    size_t bytes = 0;
    for (const auto &curve : mCurves)
        bytes += curve->ring.memoryBytes();
    return bytes;
}

void SignalHistory::OnFramesDecoded(const QVector<quint32> &ids)
{
    if (mCurves.empty())
        return;
    const qint64 timeMs = now();
    // Each call gets a new batch number, which the per-curve mark is compared against.
    const quint64 batch = ++mBatch;
    bool added = false;
    // A frame seen twice in one batch gives one sample: the stored value is
    // the later one either way.
    for (const quint32 id : ids) {
        // The low byte of the id is the battery and the rest is the frame key. For example,
        // 0x12345603 gives battery 3 and key 0x123456.
        const quint8 battery = quint8(id & 0xFF);
        const quint32 key = id >> 8;
        for (const auto &curve : mCurves) {
            if (curve->battery == battery && curve->frameKey == key && curve->batch != batch) {
                curve->batch = batch;
                sample(*curve, timeMs);
                added = true;
            }
        }
    }
    if (added)
        emit samplesAdded();
}

void SignalHistory::sample(Curve &curve, qint64 timeMs)
{
    // An offline status is checked first, so an offline battery gets a gap rather than a repeat of
    // its last stored value.
    if (mValues->value(curve.battery, SignalValues::StatusSignal).toUInt() ==
        quint32(SignalValues::StatusOffline)) {
        curve.ring.appendGap(timeMs);
        return;
    }
    const QVariant value = mValues->value(curve.battery, curve.signal);
    // The ring may raise this time to its last sample's time, so times never go backwards.
    curve.ring.append(timeMs, valueOf(*curve.descriptor, value));
}

void SignalHistory::OnDeviceOffline(uchar devId)
{
    const qint64 timeMs = now();
    bool added = false;
    for (const auto &curve : mCurves) {
        if (curve->battery == devId) {
            // added is set even when appendGap does nothing because the ring is empty or already
            // ends in a gap. The signal can therefore fire without a new sample.
            curve->ring.appendGap(timeMs);
            added = true;
        }
    }
    if (added)
        emit samplesAdded();
}
