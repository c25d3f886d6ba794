#pragma once

#include <QByteArray>
#include <QMap>

// What a boot loader makes of a streamed S-record text: every record
// checked (hex digits, byte count, checksum), the data records' bytes
// placed at their addresses.
class SRecordImage
{
public:
    // False when any line is not a well-formed record or no data came.
    bool parse(const QByteArray &text);
    // Bytes from the first data record whose address begins with 0x08
    // (the image header), at most size of them, contiguous.
    QByteArray header(int size) const;

private:
    QMap<quint32, QByteArray> m_records;
    qint64 m_headerAddress = -1;
};
