#pragma once

// Broadcast frames for UI tests, written out byte by byte (worked out by
// hand from the frame layouts), fed straight into the process's signal
// catalogue.

#include "can/SignalValues.h"

#include <QByteArray>

namespace BroadcastFrames {

inline QByteArray data(const char *hex)
{
    return QByteArray::fromHex(hex);
}

inline void send(quint32 key, quint32 devId, const char *hex)
{
    SignalValues::instance()->OnNewCanFrame(ulong(key) << 8 | devId, data(hex), 0);
}

// Fault levels (0x20180): signal 7 (charge over-current) alarm in bits 2-3,
// signal 16 (cell over-voltage) protection in bits 20-21.
const char *const CellOverVoltageAndChargeAlarm = "0400200000000000";
// Fault flags (0x20280): signal 42 (cell voltage wire break) is bit 34.
const char *const WireBreakFlag = "0000000004000000";

} // namespace BroadcastFrames
