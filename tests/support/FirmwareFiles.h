#pragma once

// Upgrade files made by the tests: a binary image that starts with the boot
// version it needs and the firmware version it brings, and the same image
// as Motorola S-records.

#include <QByteArray>
#include <QStringList>

namespace FirmwareFiles {

// bootVersion (5 bytes), firmware version (15 bytes, zero-padded), then
// filler bytes up to size.
inline QByteArray image(const QByteArray &bootVersion, const QByteArray &firmware, int size)
{
    QByteArray bytes =
        bootVersion.left(5) + firmware.left(15) + QByteArray(15 - qMin(15, firmware.size()), '\0');
    for (int i = bytes.size(); i < size; ++i)
        bytes.append(char((i * 31 + 7) & 0xFF));
    return bytes.left(qMax(size, 20));
}

// One record: type, address bytes, data; count and checksum computed.
inline QString record(char type, quint32 address, int addressBytes, const QByteArray &data)
{
    QByteArray body;
    body.append(char(addressBytes + data.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i)
        body.append(char((address >> (8 * i)) & 0xFF));
    body += data;
    quint8 sum = 0;
    for (const char c : body)
        sum = quint8(sum + quint8(c));
    body.append(char(~sum));
    return QStringLiteral("S%1%2\r\n")
        .arg(QLatin1Char(type))
        .arg(QString::fromLatin1(body.toHex().toUpper()));
}

// S0 header, S3 data records of 16 bytes from address, S7 end record.
inline QStringList s19Lines(const QByteArray &image, quint32 address = 0x08000000)
{
    QStringList lines{record('0', 0, 2, "orvalix")};
    for (int at = 0; at < image.size(); at += 16)
        lines << record('3', address + quint32(at), 4, image.mid(at, 16));
    lines << record('7', address, 4, QByteArray());
    return lines;
}

// The lines a boot loader receives: data records only, as the host keeps them.
inline QStringList keptLines(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        if (line.startsWith("S1") || line.startsWith("S2") || line.startsWith("S3") || line.startsWith("S5"))
            kept << line;
    }
    return kept;
}

// The sum of every byte of the kept lines taken as signed.
inline quint32 checkValue(const QStringList &kept)
{
    quint32 sum = 0;
    for (const QString &line : kept) {
        for (const char c : line.toLatin1())
            sum += quint32(qint32(qint8(c)));
    }
    return sum;
}

} // namespace FirmwareFiles
