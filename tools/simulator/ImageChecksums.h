#pragma once

#include <QByteArray>

// The checksums of the image upgrade, each by table: CRC-16/XMODEM over one
// package, and the CRC-32 register (zlib polynomial, before its final
// complement) running over the whole image.
class ImageChecksums
{
public:
    static constexpr quint32 Crc32Start = 0xFFFFFFFF;

    static quint16 xmodem(const QByteArray &data);
    static quint32 crc32Update(quint32 crcRegister, const QByteArray &data);
};
