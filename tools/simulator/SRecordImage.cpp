/*
 * Parses S-record text line by line into a map from address to data bytes and remembers the first
 * S1, S2 or S3 record whose address starts with byte 0x08; header then joins contiguous records
 * from there.
 */
#include "SRecordImage.h"

#include <QList>

namespace {

// Address digits of S1, S2 and S3 records.
int addressDigits(char type)
{
    switch (type) {
    case '1':
        return 4;
    case '2':
        return 6;
    case '3':
        return 8;
    default:
        return -1;
    }
}

} // namespace

bool SRecordImage::parse(const QByteArray &text)
{
    m_records.clear();
    m_headerAddress = -1;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.size() < 4 || line.at(0) != 'S')
            return false;
        const QByteArray bytes = QByteArray::fromHex(line.mid(2));
        // The hex round trip rejects odd digit counts and stray characters, and the first byte
        // must count every byte after it.
        if (bytes.toHex().toUpper() != line.mid(2).toUpper() || bytes.size() != quint8(bytes.at(0)) + 1)
            return false;
        quint8 sum = 0;
        for (const char c : bytes)
            sum = quint8(sum + quint8(c));
        // Count, address, data and checksum bytes must sum to 0xFF modulo 256.
        if (sum != 0xFF)
            return false;
        const int digits = addressDigits(line.at(1));
        // Records of other types are checked but hold no data.
        if (digits < 0)
            continue;
        quint32 address = 0;
        for (int i = 0; i < digits / 2; ++i)
            address = address << 8 | quint8(bytes.at(1 + i));
        if (m_headerAddress < 0 && line.mid(4, 2) == "08")
            m_headerAddress = address;
        // Keeps the bytes between address and checksum: an S1 record with count 0x13 gives 19 - 2
        // - 1 = 16 bytes. A repeated address replaces the earlier data.
        m_records.insert(address, bytes.mid(1 + digits / 2, bytes.size() - 2 - digits / 2));
    }
    return !m_records.isEmpty();
}

QByteArray SRecordImage::header(int size) const
{
    if (m_headerAddress < 0)
        return {};
    QByteArray bytes;
    qint64 next = m_headerAddress;
    for (auto it = m_records.find(quint32(m_headerAddress)); it != m_records.end() && bytes.size() < size;
         ++it) {
        if (it.key() != next)
            break;
        bytes += it.value();
        next = it.key() + it.value().size();
    }
    return bytes.left(size);
}
