#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QVector>

struct PackSnapshot;

// The battery's stored history events. Each event is kept as its 76-byte
// payload; the 78-byte record adds the CRC-16/MODBUS of the payload, low byte
// first. The log holds at most `capacity` events, dropping the oldest.
class EventLog
{
public:
    static constexpr int PayloadSize = 76;
    static constexpr int RecordSize = 78;
    static constexpr int PartCount = 12;
    static constexpr int DefaultCapacity = 500;

    explicit EventLog(int capacity = DefaultCapacity);

    static QByteArray payload(const PackSnapshot &pack, const QDateTime &time, quint8 address,
                              quint8 faultCode, qint8 level);
    void append(const QByteArray &payload);
    void clear() { m_payloads.clear(); }
    int count() const { return m_payloads.size(); }
    // The record as sent: byte 7 carries the battery's present address.
    QByteArray record(int event, quint8 address, bool corruptCrc) const;
    // Transfer frame data for one part (0..11): part number, then seven bytes
    // of the record (part 11 carries only byte 77).
    static QByteArray part(const QByteArray &record, int part);

private:
    int m_capacity;
    QVector<QByteArray> m_payloads;
};
