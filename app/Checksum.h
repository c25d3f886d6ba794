#pragma once

#include <QByteArray>

// The checksums of the upgrade paths, each computed by a 256-entry table:
// CRC-16/XMODEM for serial frames and image packages, CRC-32 with the zlib
// polynomial for the image check value.
class Checksum
{
public:
    static constexpr quint32 Crc32Start = 0xFFFFFFFF;

    static quint16 xmodem(const QByteArray &data);
    static quint16 xmodem(const char *data, int size);
    // The CRC-32 register carried on over more bytes, before its final
    // complement; start from Crc32Start.
    static quint32 crc32Update(quint32 crcRegister, const QByteArray &data);
    // The standard CRC-32 (complemented register).
    static quint32 crc32(const QByteArray &data);
};
