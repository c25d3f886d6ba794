/*
 * Decodes broadcast CAN frames into a value store per device and tracks whether each battery is
 * online. A frame's low byte picks the device, and its other bits pick a list of SignalDescriptors
 * in mFrameLayouts. Each descriptor's raw bits are scaled and written into that device's entry. A
 * timer counts idle ticks per device, and a changing life counter sets the count back to zero. At
 * the limit the device is marked offline, and its status writes are dropped until the life counter
 * moves again.
 */
#include "can/SignalValues.h"

#include "logging/Log.h"

#include <QMetaMethod>
#include <QTimer>
#include <QtEndian>

namespace {

constexpr int FrameLength = 8;

// raw × scale + offset in single precision, the precision it is stored in:
// so 3000 × 0.1 − 300 gives exactly 0.
float realValue(const SignalDescriptor &descriptor, quint32 raw)
{
    return float(raw) * descriptor.scale + float(descriptor.offset);
}

// Truncated toward zero, low 32 bits kept: −40 is stored as its two's
// complement and reads back as −40 through toInt().
quint32 integerValue(const SignalDescriptor &descriptor, quint32 raw)
{
    // Raw 5 with scale 0.5 and offset 0 gives 2.5, which is stored as 2.
    return quint32(qint64(double(raw) * double(descriptor.scale) + double(descriptor.offset)));
}

} // namespace

SignalValues *SignalValues::instance()
{
    static SignalValues *const signalValues = new SignalValues;
    return signalValues;
}

SignalValues::SignalValues(QObject *parent) : AbstractSignalValue(parent), mTimer(new QTimer(this))
{
    mTimer->setInterval(TimerInterval);
    connect(mTimer, &QTimer::timeout, this, &SignalValues::OnTimerTimeout);
    // The timer starts with the object, so tick counts begin at construction.
    mTimer->start();
}

void SignalValues::OnNewCanFrame(ulong id, const QByteArray &data, ulong timeStamp)
{
    Q_UNUSED(timeStamp)
    if (decodeFrame(quint32(id), data.constData(), data.size()) &&
        isSignalConnected(QMetaMethod::fromSignal(&SignalValues::framesDecoded)))
        emit framesDecoded({quint32(id)});
}

void SignalValues::OnNewCanFrames(const CanFrameBatch &frames)
{
    // With nothing listening, no identifier list is built at all.
    if (!isSignalConnected(QMetaMethod::fromSignal(&SignalValues::framesDecoded))) {
        for (const CanFrame &frame : frames)
            decodeFrame(frame.id, frame.data.data(), frame.length);
        return;
    }
    QVector<quint32> decoded;
    decoded.reserve(frames.size());
    for (const CanFrame &frame : frames) {
        if (decodeFrame(frame.id, frame.data.data(), frame.length))
            decoded.append(frame.id);
    }
    // A batch with no known frame emits nothing.
    if (!decoded.isEmpty())
        emit framesDecoded(decoded);
}

bool SignalValues::decodeFrame(quint32 id, const char *data, int size)
{
    const quint8 devId = quint8(id & 0xFF);
    // Frames shorter than eight bytes, or from a device number at or beyond DeviceCount, are
    // neither decoded nor registered.
    if (devId >= DeviceCount || size < FrameLength)
        return false;
    // The layout key is the identifier without its low byte: 0x12345605 looks up 0x123456 for
    // device 5.
    const auto layout = mFrameLayouts.constFind(id >> 8);
    const bool known = layout != mFrameLayouts.constEnd();
    if (known)
        decode(devId, *layout, qFromBigEndian<quint64>(data));
    // The device is registered even when its frame has no layout.
    registerDevice(devId);
    return known;
}

void SignalValues::decode(quint8 devId, const QVector<SignalDescriptor> &layout, quint64 word)
{
    // One detach check per frame; the values are then written in place.
    QVariant *values = deviceEntry(devId).data();
    for (const SignalDescriptor &descriptor : layout) {
        const quint32 raw = descriptor.rawValue(word);
        // The descriptor's index is used directly as the slot in the device's value array.
        QVariant &stored = values[descriptor.index];
        switch (descriptor.kind) {
        case SignalDescriptor::RealKind:
            stored.setValue(realValue(descriptor, raw));
            break;
        case SignalDescriptor::IntegerKind: {
            const quint32 value = integerValue(descriptor, raw);
            if (acceptInteger(devId, descriptor.index, value, stored))
                stored.setValue(value);
            break;
        }
        default:
            LOG_WARN() << "SignalValues::OnNewCanFrame: unknow event type: " << descriptor.kind;
            break;
        }
    }
}

// The life counter keeps a battery online; its status is frozen once it has
// been silent for ten ticks, until the life counter moves again.
bool SignalValues::acceptInteger(quint8 devId, int index, quint32 value, const QVariant &stored)
{
    if (index == LifeCounterSignal) {
        // Only a change resets the count; a repeated life counter value lets the battery go
        // offline.
        if (stored.toUInt() != value)
            mOfflineTicks[devId] = 0;
    } else if (index == StatusSignal) {
        // Once the count has reached the limit, the incoming status is not stored, so the stored
        // Offline stays.
        if (mOfflineTicks[devId] >= OfflineTicks)
            return false;
        // The reconnect signal fires only on the move from a stored Offline to another status.
        if (value != quint32(StatusOffline) && stored.toUInt() == quint32(StatusOffline))
            emit deviceReconnect(devId);
    }
    return true;
}

void SignalValues::registerDevice(quint8 devId)
{
    const quint32 bit = quint32(1) << devId;
    // One bit test replaces a search of mKnownDeviceIds, so each device is added and announced
    // once.
    if (mKnownMask & bit)
        return;
    mKnownMask |= bit;
    mKnownDeviceIds.append(devId);
    emit newDeviceId(devId);
}

void SignalValues::OnTimerTimeout()
{
    // This loop covers every device number, seen or not. A silent device reaches 10 on the tenth
    // tick and is marked offline on the eleventh, then again on every later tick.
    for (quint32 devId = 0; devId < DeviceCount; ++devId) {
        if (mOfflineTicks[devId] < OfflineTicks)
            ++mOfflineTicks[devId];
        else
            markOffline(devId);
    }
}

void SignalValues::OnCanDeviceClose()
{
    // Closing marks every device offline at once and leaves the tick counts as they are.
    for (quint32 devId = 0; devId < DeviceCount; ++devId)
        markOffline(devId);
}

void SignalValues::markOffline(quint32 devId)
{
    // markOffline emits only on the change to Offline, so repeated marking stays silent.
    const bool wasOffline = value(devId, StatusSignal).toUInt() == quint32(StatusOffline);
    setStatus(devId, StatusOffline);
    if (!wasOffline)
        emit deviceOffline(uchar(devId));
}
