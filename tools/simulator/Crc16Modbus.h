#pragma once

#include <QByteArray>

// CRC-16/MODBUS (reflected polynomial 0xA001, initial value 0xFFFF, no final
// XOR) by table; "123456789" gives 0x4B37.
class Crc16Modbus
{
public:
    static quint16 compute(const QByteArray &data);
};
