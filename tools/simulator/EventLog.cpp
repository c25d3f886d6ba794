/*
 * Builds fixed-size history payloads from pack snapshots and keeps the newest ones in a bounded
 * list. A stored payload becomes a CRC-protected record, which is then split into twelve CAN
 * transfer parts. payload and part are static; record needs an event index below count().
 */
#include "EventLog.h"

#include "BatteryPhysics.h"
#include "Crc16Modbus.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

constexpr int AddressByte = 7;
constexpr int BytesPerPart = 7;
constexpr int CurrentZero = 30000; // raw value of 0 A, 0.1 A steps

// Rounds, clamps to 0..65535 and writes the high byte first, so negative values become 0.
void putWord(QByteArray *bytes, int offset, double value)
{
    const long raw = std::clamp(std::lround(value), 0L, 0xFFFFL);
    qToBigEndian(quint16(raw), bytes->data() + offset);
}

// Offset of 40: 25 degrees is stored as 65, and anything below -40 clamps to 0.
void putTemperature(QByteArray *bytes, int offset, int celsius)
{
    (*bytes)[offset] = char(std::clamp(celsius + 40, 0, 255));
}

} // namespace

EventLog::EventLog(int capacity) : m_capacity(capacity) {}

QByteArray EventLog::payload(const PackSnapshot &pack, const QDateTime &time, quint8 address,
                             quint8 faultCode, qint8 level)
{
    QByteArray p(PayloadSize, '\0');
    const QDate date = time.date();
    const QTime clock = time.time();
    // Year as an offset from 2000; byte 6 stays zero.
    p[0] = char(date.year() - 2000);
    p[1] = char(date.month());
    p[2] = char(date.day());
    p[3] = char(clock.hour());
    p[4] = char(clock.minute());
    p[5] = char(clock.second());
    p[AddressByte] = char(address);
    putWord(&p, 8, pack.voltage * 10.0);
    // -12.5 A is written as -125 + 30000 = 29875.
    putWord(&p, 10, pack.current * 10.0 + CurrentZero);
    putWord(&p, 12, pack.remainingAh * 100.0);
    putWord(&p, 14, pack.soc * 10.0);
    putWord(&p, 16, pack.soh * 10.0);
    const int highest = pack.highestCell();
    const int lowest = pack.lowestCell();
    // Cell spread in mV, then the highest and lowest cells with their 1-based numbers.
    putWord(&p, 18, pack.cellMv[size_t(highest)] - pack.cellMv[size_t(lowest)]);
    putWord(&p, 20, pack.cellMv[size_t(highest)]);
    p[22] = char(highest + 1);
    putWord(&p, 23, pack.cellMv[size_t(lowest)]);
    p[25] = char(lowest + 1);
    for (int cell = 0; cell < PackSnapshot::CellCount; ++cell)
        putWord(&p, 26 + 2 * cell, pack.cellMv[size_t(cell)]);
    const int hottest = pack.hottestSensor();
    const int coldest = pack.coldestSensor();
    putTemperature(&p, 58, pack.temperatures[size_t(hottest)]);
    p[59] = char(hottest + 1);
    putTemperature(&p, 60, pack.temperatures[size_t(coldest)]);
    p[61] = char(coldest + 1);
    for (int sensor = 0; sensor < PackSnapshot::SensorCount; ++sensor)
        putTemperature(&p, 62 + sensor, pack.temperatures[size_t(sensor)]);
    for (int relay = 0; relay < 4; ++relay)
        p[70 + relay] = char(pack.relays[size_t(relay)]);
    p[74] = char(faultCode);
    p[75] = char(level);
    return p;
}

void EventLog::append(const QByteArray &payload)
{
    // Longer payloads are cut to 76 bytes; once the log exceeds its capacity, the oldest event is
    // dropped.
    m_payloads.append(payload.left(PayloadSize));
    if (m_payloads.size() > m_capacity)
        m_payloads.removeFirst();
}

QByteArray EventLog::record(int event, quint8 address, bool corruptCrc) const
{
    QByteArray r = m_payloads.at(event);
    // The stored address is replaced before the CRC is computed, so the checksum matches the
    // address that is sent.
    r[AddressByte] = char(address);
    quint16 crc = Crc16Modbus::compute(r);
    // Flips bits of the correct CRC, so the record keeps its size.
    if (corruptCrc)
        crc ^= 0xA5A5;
    r.append(char(crc & 0xFF));
    r.append(char(crc >> 8));
    return r;
}

QByteArray EventLog::part(const QByteArray &record, int part)
{
    QByteArray data(8, '\0');
    data[0] = char(part);
    // Parts 0..10 carry record bytes 0..76, seven each (part 3 carries bytes 21..27); part 11
    // carries byte 77 and zero padding. A shorter record leaves zeros.
    const int count = part == PartCount - 1 ? 1 : BytesPerPart;
    for (int i = 0; i < count && part * BytesPerPart + i < record.size(); ++i)
        data[1 + i] = record.at(part * BytesPerPart + i);
    return data;
}
