/*
 * Compares one received answer with a waiter. Both checks need the waiter's identifier. A match
 * checks the expected bytes that are set, while a refusal needs a checked second byte that
 * differs.
 */
#include "can/ResponseWaiter.h"

bool ResponseWaiter::matches(quint32 id, const QByteArray &data) const
{
    if (id != answerId)
        return false;
    if (firstByte == AnyData)
        return true;
    if (data.size() < 1 || quint8(data.at(0)) != firstByte)
        return false;
    return secondByte == NotChecked || (data.size() >= 2 && quint8(data.at(1)) == secondByte);
}

bool ResponseWaiter::refusedBy(quint32 id, const QByteArray &data) const
{
    if (id != answerId || secondByte == NotChecked || data.size() < 2)
        return false;
    // Under AnyData the first byte is not compared.
    return (firstByte == AnyData || quint8(data.at(0)) == firstByte) && quint8(data.at(1)) != secondByte;
}
