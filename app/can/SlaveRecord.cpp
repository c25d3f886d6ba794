#include "can/SlaveRecord.h"

namespace {

constexpr int EventPartSize = 7;
constexpr int FirstEventPart = 0;
constexpr int LastEventPart = 11;
constexpr int LastEventByte = SlaveRecord::EventSize - 1;

} // namespace

SlaveRecord::PartedBytes::PartedBytes(int size, int partSize, int partCount)
    : bytes(size, '\0'), partSize(partSize), partCount(partCount)
{
}

void SlaveRecord::PartedBytes::store(int part, const QByteArray &data)
{
    if (part < 1 || part > partCount)
        return;
    const int at = (part - 1) * partSize;
    const int length = qMin(qMin(partSize, data.size()), bytes.size() - at);
    for (int i = 0; i < length; ++i)
        bytes[at + i] = data.at(i);
    received |= quint32(1) << (part - 1);
}

QByteArray SlaveRecord::addEventPart(int part, const QByteArray &bytes)
{
    if (part == FirstEventPart) {
        eventBuffers.append(QByteArray(EventSize, '\0'));
        eventOpen = true;
    }
    if (!eventOpen || part > LastEventPart)
        return QByteArray();
    QByteArray &event = eventBuffers.last();
    if (part == LastEventPart) {
        if (!bytes.isEmpty())
            event[LastEventByte] = bytes.at(0);
        eventOpen = false;
        return event;
    }
    const int at = part * EventPartSize;
    const int length = qMin(EventPartSize, bytes.size());
    for (int i = 0; i < length; ++i)
        event[at + i] = bytes.at(i);
    return QByteArray();
}

void SlaveRecord::clearEvents()
{
    eventBuffers.clear();
    eventOpen = false;
}
