/*
 * Computes CRC-16/MODBUS one byte at a time, using a 256-entry table built once on first use.
 */
#include "Crc16Modbus.h"

#include <array>

namespace {

std::array<quint16, 256> buildTable()
{
    std::array<quint16, 256> table{};
    // Entry i is the register after index i has been shifted through eight bitwise steps.
    for (int i = 0; i < 256; ++i) {
        quint16 crc = quint16(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
        table[size_t(i)] = crc;
    }
    return table;
}

} // namespace

quint16 Crc16Modbus::compute(const QByteArray &data)
{
    static const std::array<quint16, 256> table = buildTable();
    quint16 crc = 0xFFFF;
    for (const char c : data)
        crc = quint16((crc >> 8) ^ table[(crc ^ quint8(c)) & 0xFF]);
    return crc;
}
