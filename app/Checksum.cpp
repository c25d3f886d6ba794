/*
 * Computes table-driven CRCs. Each table is built once, on the first call that needs it, and each
 * byte then costs one lookup, a shift and an exclusive or. xmodem runs MSB-first from 0 with no
 * final inversion. The CRC-32 is split in two: crc32Update carries the register across calls, and
 * crc32 starts the register and complements the result.
 */
#include "Checksum.h"

#include <array>

namespace {

std::array<quint16, 256> xmodemTable()
{
    std::array<quint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = quint16(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
        table[size_t(i)] = crc;
    }
    return table;
}

std::array<quint32, 256> crc32Table()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[i] = crc;
    }
    return table;
}

} // namespace

quint16 Checksum::xmodem(const QByteArray &data)
{
    return xmodem(data.constData(), data.size());
}

quint16 Checksum::xmodem(const char *data, int size)
{
    static const std::array<quint16, 256> table = xmodemTable();
    quint16 crc = 0;
    for (int i = 0; i < size; ++i)
        crc = quint16((crc << 8) ^ table[((crc >> 8) ^ quint8(data[i])) & 0xFF]);
    return crc;
}

quint32 Checksum::crc32Update(quint32 crcRegister, const QByteArray &data)
{
    static const std::array<quint32, 256> table = crc32Table();
    // Feeding data in pieces, each call given the register the last one returned, gives the same
    // register as one call over all the bytes.
    for (const char c : data)
        crcRegister = (crcRegister >> 8) ^ table[(crcRegister ^ quint8(c)) & 0xFF];
    return crcRegister;
}

quint32 Checksum::crc32(const QByteArray &data)
{
    // Empty data leaves the register at Crc32Start, so the result is 0.
    return ~crc32Update(Crc32Start, data);
}
