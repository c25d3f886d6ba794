#pragma once

// Broadcast frames for UI tests, laid out as the signal catalogue reads
// them, fed straight into the process's signal catalogue.

#include "can/SignalValues.h"

#include <QByteArray>

#include <initializer_list>

namespace BroadcastFrames {

struct Field
{
    int startBit;
    int bits;
    quint32 raw;
};

inline QByteArray data(std::initializer_list<Field> fields)
{
    quint64 word = 0;
    for (const Field &field : fields) {
        const int shift = 56 - 8 * (field.startBit / 8) + field.startBit % 8;
        const quint64 mask = field.bits == 32 ? 0xFFFFFFFFull : (1ull << field.bits) - 1;
        word |= (quint64(field.raw) & mask) << shift;
    }
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char(word >> (56 - 8 * i));
    return bytes;
}

inline void send(quint32 key, quint32 devId, std::initializer_list<Field> fields)
{
    SignalValues::instance()->OnNewCanFrame(ulong(key) << 8 | devId, data(fields), 0);
}

// Fault levels (0x20180): signals 6..20 at 2 × (i − 6), 21..24 at 44 + 2 × (i − 21).
inline Field level(int signal, quint32 value)
{
    return {signal <= 20 ? 2 * (signal - 6) : 44 + 2 * (signal - 21), 2, value};
}

// Fault flags (0x20280): signals 27..33 from bit 16, 34..39 from 24, 40..43 from 32.
inline Field flag(int signal)
{
    const int start = signal >= 40 ? 32 + signal - 40 : signal >= 34 ? 24 + signal - 34 : 16 + signal - 27;
    return {start, 1, 1};
}

} // namespace BroadcastFrames
