/*
 * Reassembles answers that a battery sends in parts. PartedBytes copies numbered parts of a fixed
 * size into a fixed buffer and keeps a bit per part. addEventPart builds 78-byte history events in
 * the open-event fields. An event opens at part 0 and takes seven bytes per part at part × 7. Part
 * 11 closes it and supplies byte 77. The event is kept only when all twelve bits are set, and no
 * more than MaxKeptEvents events are kept.
 */
#include "can/SlaveRecord.h"

#include <algorithm>

namespace {

constexpr int EventPartSize = 7;
constexpr int FirstEventPart = 0;
constexpr int LastEventPart = 11;
constexpr int LastEventByte = SlaveRecord::EventSize - 1;
// This gives 0xFFF, one bit for each of parts 0 to 11.
constexpr quint32 AllEventParts = (quint32(1) << (LastEventPart + 1)) - 1;

} // namespace

SlaveRecord::PartedBytes::PartedBytes(int size, int partSize, int partCount)
    : bytes(size, '\0'), partSize(partSize), partCount(partCount)
{
}

bool SlaveRecord::PartedBytes::store(int part, const QByteArray &data)
{
    if (part < 1 || part > partCount)
        return false;
    const int at = (part - 1) * partSize;
    // The last part may be short: in a 15-byte text of 7-byte parts, part 3 starts at 14 and
    // copies only 1 byte.
    const int length = qMin(partSize, bytes.size() - at);
    if (data.size() < length)
        return false;
    for (int i = 0; i < length; ++i)
        bytes[at + i] = data.at(i);
    // A repeated part overwrites its bytes and leaves its bit set.
    received |= quint32(1) << (part - 1);
    return true;
}

QByteArray SlaveRecord::addEventPart(int part, const QByteArray &bytes, bool *dropped)
{
    const auto drop = [dropped] {
        if (dropped)
            *dropped = true;
        return QByteArray();
    };
    if (part > LastEventPart)
        return QByteArray();
    // A last part without its byte still ends the record.
    if (part == LastEventPart && bytes.isEmpty()) {
        const bool wasOpen = eventOpen;
        eventOpen = false;
        return wasOpen ? drop() : QByteArray();
    }
    // A short middle part is ignored without closing or dropping the open event.
    if (part != LastEventPart && bytes.size() < EventPartSize)
        return QByteArray();
    if (part == FirstEventPart) {
        // A new start drops an unfinished event rather than keeping it.
        const bool unfinished = eventOpen;
        openEvent = QByteArray(EventSize, '\0');
        openEventParts = 0;
        eventOpen = true;
        if (unfinished)
            drop();
    }
    if (!eventOpen)
        return part == LastEventPart ? drop() : QByteArray();
    openEventParts |= quint32(1) << part;
    if (part != LastEventPart) {
        // Only the first seven bytes are used, and any extra bytes are ignored.
        std::copy_n(bytes.cbegin(), EventPartSize, openEvent.begin() + part * EventPartSize);
        return QByteArray();
    }
    openEvent[LastEventByte] = bytes.at(0);
    eventOpen = false;
    if (openEventParts != AllEventParts)
        return drop();
    if (eventBuffers.size() >= MaxKeptEvents)
        eventBuffers.removeFirst();
    eventBuffers.append(openEvent);
    return openEvent;
}

void SlaveRecord::clearEvents()
{
    eventBuffers.clear();
    openEvent.clear();
    openEventParts = 0;
    eventOpen = false;
}
