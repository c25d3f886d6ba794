#pragma once

#include <QByteArray>
#include <QtGlobal>

// One request waiting for its answer: the answer's identifier and,
// optionally, its first one or two data bytes.
struct ResponseWaiter
{
    static constexpr quint8 AnyData = 0;       // as expected first byte
    static constexpr quint8 NotChecked = 0xFF; // as expected second byte

    bool matches(quint32 id, const QByteArray &data) const;
    // The answer to this request with another second byte than awaited:
    // the battery has answered, and not accepted.
    bool refusedBy(quint32 id, const QByteArray &data) const;

    quint32 answerId = 0;
    quint8 firstByte = AnyData;
    quint8 secondByte = NotChecked;
    // Tells apart requests that await the same answer, so each one sees
    // only whether its own waiter has been released.
    quint64 ticket = 0;
};
