#pragma once

#include "can/AbstractSignalValue.h"
#include "can/CanFrame.h"

#include <array>

class QTimer;

// The process-wide signal catalogue: decodes every broadcast frame into the
// value store and supervises whether each battery is online. It lives in
// the GUI thread; frames arrive queued from the CAN worker thread.
class SignalValues : public AbstractSignalValue
{
    Q_OBJECT
public:
    static constexpr quint32 OfflineTicks = 10;
    static constexpr int TimerInterval = 1000; // ms

    // The program's instance, created on first use and never destroyed.
    static SignalValues *instance();

    // Tests build their own; the program goes through instance().
    explicit SignalValues(QObject *parent = nullptr);

    const QVector<quint8> &knownDeviceIds() const { return mKnownDeviceIds; }

signals:
    void newDeviceId(uchar devId);
    void deviceReconnect(uchar devId);
    // After a batch (or a single frame): the identifiers of the broadcast
    // frames whose values were just stored, in arrival order. Emitted only
    // while something listens, so the receive path pays nothing otherwise.
    void framesDecoded(const QVector<quint32> &ids);
    // A battery's stored status has just turned Offline.
    void deviceOffline(uchar devId);

public slots:
    // Reached queued from the CAN worker thread; ulong and QByteArray are
    // built-in meta-types, so the queued call needs no registration.
    void OnNewCanFrame(ulong id, const QByteArray &data, ulong timeStamp) override;
    // All frames of one poll of the device, each as by OnNewCanFrame.
    void OnNewCanFrames(const CanFrameBatch &frames);
    void OnCanDeviceClose();
    void OnTimerTimeout();

private:
    // True when the frame carried broadcast values that were stored.
    bool decodeFrame(quint32 id, const char *data, int size);
    void markOffline(quint32 devId);
    void decode(quint8 devId, const QVector<SignalDescriptor> &layout, quint64 word);
    bool acceptInteger(quint8 devId, int index, quint32 value, const QVariant &stored);
    void registerDevice(quint8 devId);

    QVector<quint8> mKnownDeviceIds;
    quint32 mKnownMask = 0; // bit per id of mKnownDeviceIds, for the per-frame check
    QTimer *mTimer;
    std::array<quint32, DeviceCount> mOfflineTicks{};
};
