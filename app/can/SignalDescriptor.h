#pragma once

#include <QtGlobal>

// One row of the broadcast catalogue: where a signal sits in its frame and
// how its raw bits become a value. Eight 32-bit fields, in this order.
struct SignalDescriptor
{
    static constexpr qint32 RealKind = 1;    // scaled, stored as float
    static constexpr qint32 IntegerKind = 2; // stored as quint32

    qint32 index;     // signal number 0..209
    qint32 startBit;  // least significant bit: bit (startBit % 8) of byte (startBit / 8)
    qint32 bitLength; // 1..32
    qint32 minimum;   // declared range only; decoding neither clamps nor checks
    qint32 maximum;
    qint32 kind;
    float scale;
    qint32 offset;

    // The frame's eight bytes are one big-endian word (byte 0 most
    // significant); the start bit names the least significant bit in
    // byte-by-byte numbering, so the shift counts whole bytes from the end.
    quint32 rawValue(quint64 word) const
    {
        const int shift = 56 - 8 * (startBit / 8) + startBit % 8;
        const quint32 bits = quint32(word >> shift);
        return bitLength >= 32 ? bits : bits & ((quint32(1) << bitLength) - 1);
    }
};

static_assert(sizeof(SignalDescriptor) == 32, "eight 32-bit fields");
