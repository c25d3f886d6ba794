/*
 * Holds the lookup tables built from the catalogue and the per-device value vectors that
 * subclasses fill while decoding CAN frames. The constructor groups each row's descriptor under
 * its frame key and appends its decimals and unit in row order. It then creates an entry for each
 * device id. value() reads those entries, and deviceEntry() creates any that are missing.
 */
#include "can/AbstractSignalValue.h"

#include "can/SignalCatalogue.h"

static_assert(AbstractSignalValue::SignalCount == SignalCatalogue::SignalCount,
              "one catalogue row per signal");

AbstractSignalValue::AbstractSignalValue(QObject *parent) : QObject(parent)
{
    mDecimals.reserve(SignalCount);
    mUnits.reserve(SignalCount);
    for (const SignalCatalogue::Row &row : SignalCatalogue::rows()) {
        mFrameLayouts[row.frameKey].append(row.descriptor);
        mDecimals.append(row.decimals);
        // An empty unit string stays an empty QString instead of going through tr().
        mUnits.append(*row.unit ? tr(row.unit) : QString());
    }
    // Every battery starts Offline, and a lookup for any id 0..27 succeeds.
    for (quint32 devId = 0; devId < DeviceCount; ++devId)
        setStatus(devId, StatusOffline);
}

QVariant AbstractSignalValue::value(quint32 devId, int index) const
{
    const auto it = mDeviceValues.constFind(devId);
    // The cast to uint turns a negative index into a large one, so -1 is rejected along with the
    // rest.
    if (it == mDeviceValues.constEnd() || uint(index) >= uint(SignalCount))
        return QVariant();
    return it->at(index);
}

double AbstractSignalValue::number(const QVariant &value)
{
    if (value.userType() == QMetaType::UInt)
        return double(qint32(value.toUInt()));
    return value.toDouble();
}

QVector<QVariant> &AbstractSignalValue::deviceEntry(quint32 devId)
{
    auto it = mDeviceValues.find(devId);
    if (it == mDeviceValues.end())
        it = mDeviceValues.insert(devId, QVector<QVariant>(SignalCount, QVariant(0)));
    return *it;
}

void AbstractSignalValue::setStatus(quint32 devId, int status)
{
    // Creates the device's entry first if it is missing.
    deviceEntry(devId)[StatusSignal] = QVariant(status);
}
