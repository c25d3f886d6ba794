/*
 * Builds, once, a map from each catalogue frame key to its chosen signal indexes. Then, for each
 * frame, it splits the CAN id into battery and key, feeds accepted frames to a SignalValues
 * decoder and formats the latest values of that key's signals.
 */
#include "LiveValues.h"

#include "can/SignalCatalogue.h"

LiveValues::LiveValues(const QSet<int> &batteries, const QSet<int> &signalIndexes) : mBatteries(batteries)
{
    for (const SignalCatalogue::Row &row : SignalCatalogue::rows())
        if (signalIndexes.isEmpty() || signalIndexes.contains(row.descriptor.index))
            mSignalsByKey[row.frameKey].append(row.descriptor.index);
}

QVector<LiveValues::Value> LiveValues::decode(const CanFrame &frame)
{
    // The low byte of the id is the battery and the rest is the frame key: id 0x1203 gives battery
    // 3 and key 0x12.
    const int battery = int(frame.id & 0xFF);
    const auto found = mSignalsByKey.constFind(frame.id >> 8);
    if (battery >= int(AbstractSignalValue::DeviceCount) || found == mSignalsByKey.constEnd() ||
        (!mBatteries.isEmpty() && !mBatteries.contains(battery)))
        return {};
    mDecoder.OnNewCanFrame(frame.id, frame.bytes(), frame.timeStamp);
    QVector<Value> values;
    values.reserve(found->size());
    for (int signal : *found)
        values.append({signal, text(battery, signal)});
    return values;
}

QByteArray LiveValues::text(int battery, int signal) const
{
    // The signal number indexes the catalogue rows directly, so it must equal its row's position.
    const SignalCatalogue::Row &row = SignalCatalogue::rows().at(size_t(signal));
    const QVariant value = mDecoder.value(quint32(battery), signal);
    if (row.descriptor.kind == SignalDescriptor::RealKind)
        return QByteArray::number(double(value.toFloat()), 'f', row.decimals);
    return row.descriptor.offset < 0 ? QByteArray::number(value.toInt()) : QByteArray::number(value.toUInt());
}
