#pragma once

#include "charts/SampleRing.h"

#include <QObject>
#include <QVector>

#include <functional>
#include <memory>

class SignalValues;

// The recorded past of the signals a user charts: one bounded ring per
// (battery, signal), fed by the catalogue's batch updates. A sample is
// taken each time the frame that carries the signal is decoded, so the
// points are exactly the values the catalogue stored; while a battery is
// Offline its curves get a gap instead of values.
class SignalHistory : public QObject
{
    Q_OBJECT
public:
    // Batteries broadcast every frame once a second: 24 h of it.
    static constexpr int BroadcastPeriodMs = 1000;
    static constexpr int DefaultCapacity = 24 * 3600 * 1000 / BroadcastPeriodMs;

    using Clock = std::function<qint64()>;

    // clock: milliseconds since the epoch (the wall clock when empty).
    explicit SignalHistory(SignalValues *values, QObject *parent = nullptr, Clock clock = Clock(),
                           int capacity = DefaultCapacity);
    ~SignalHistory() override;

    // Starts recording a signal of a battery; nothing if it is recorded or
    // out of range. A ring already recorded keeps its samples.
    void track(quint8 battery, int signal);
    void untrack(quint8 battery, int signal);
    // Only these pairs stay recorded (the others' samples are dropped).
    void trackOnly(const QVector<QPair<quint8, int>> &pairs);
    // The ring of a recorded pair, or null.
    const SampleRing *ring(quint8 battery, int signal) const;
    int trackedCount() const { return int(mCurves.size()); }

    qint64 now() const;
    // Replaces the clock (the wall clock when empty), for replaying a past.
    void setClock(Clock clock);
    // Bytes held by every ring's samples.
    size_t memoryBytes() const;

signals:
    // New samples or gaps were stored.
    void samplesAdded();

public slots:
    void OnFramesDecoded(const QVector<quint32> &ids);
    void OnDeviceOffline(uchar devId);

private:
    struct Curve;
    Curve *find(quint8 battery, int signal) const;
    void sample(Curve &curve, qint64 timeMs);

    SignalValues *mValues;
    Clock mClock;
    int mCapacity;
    std::vector<std::unique_ptr<Curve>> mCurves;
    quint64 mBatch = 0;
};
