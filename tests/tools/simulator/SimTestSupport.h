#pragma once

// Small helpers shared by the simulator suites: a decoder written straight
// from the broadcast bit numbering, and the host's view of frames.

#include <QCanBusFrame>
#include <QStringList>
#include <QVector>
#include <QtEndian>

namespace SimTest {

// Raw value of the signal with this start bit and length in 8 data bytes.
inline quint32 raw(const QByteArray &data, int startBit, int bits)
{
    const quint64 word = qFromBigEndian<quint64>(data.constData());
    const int shift = 56 - 8 * (startBit / 8) + startBit % 8;
    const quint64 mask = bits >= 32 ? 0xFFFFFFFFull : (quint64(1) << bits) - 1;
    return quint32((word >> shift) & mask);
}

// The broadcast frame of key from frames, or an invalid frame.
inline QCanBusFrame frameOfKey(const QVector<QCanBusFrame> &frames, quint32 key)
{
    for (const QCanBusFrame &frame : frames) {
        if (frame.frameId() >> 8 == key)
            return frame;
    }
    return QCanBusFrame(QCanBusFrame::InvalidFrame);
}

// "18f18003: 04 00 00 0e 42 00 00 00"
inline QString describe(const QCanBusFrame &frame)
{
    return QStringLiteral("%1: %2")
        .arg(frame.frameId(), 8, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(frame.payload().toHex(' ')));
}

inline QStringList describe(const QVector<QCanBusFrame> &frames)
{
    QStringList lines;
    for (const QCanBusFrame &frame : frames)
        lines << describe(frame);
    return lines;
}

inline QCanBusFrame request(quint32 id, const QByteArray &hex)
{
    QCanBusFrame frame(id, QByteArray::fromHex(hex));
    frame.setExtendedFrameFormat(true);
    return frame;
}

// CRC-16/MODBUS bit by bit, apart from the simulator's table.
inline quint16 modbusCrc(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

// CRC-16/XMODEM and the running CRC-32 register, bit by bit.
inline quint16 xmodemCrc(const QByteArray &data)
{
    quint16 crc = 0;
    for (const char c : data) {
        crc ^= quint16(quint8(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

inline quint32 crc32Register(quint32 crc, const QByteArray &data)
{
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// The frames of image package n as the host sends them: the bytes padded
// with 0xFF to a multiple of 7 in numbered frames, then the trailer.
inline QVector<QByteArray> packageFrames(const QByteArray &bytes, int n, quint16 crc)
{
    QByteArray padded = bytes;
    while (padded.size() % 7)
        padded.append(char(0xFF));
    QVector<QByteArray> frames;
    for (int i = 0; i * 7 < padded.size(); ++i)
        frames.append(char(i) + padded.mid(i * 7, 7));
    QByteArray trailer(8, char(0xFF));
    qToBigEndian(quint16(bytes.size()), trailer.data() + 1);
    qToBigEndian(quint16(n), trailer.data() + 3);
    qToBigEndian(crc, trailer.data() + 5);
    frames.append(trailer);
    return frames;
}

// Assembles 0x1845 answers the way the host does: part 0 opens a record,
// parts 1 to 10 fill it, part 11 completes it.
inline QVector<QByteArray> assembleEvents(const QVector<QCanBusFrame> &frames)
{
    QVector<QByteArray> done;
    QByteArray current;
    for (const QCanBusFrame &frame : frames) {
        const QByteArray d = frame.payload();
        const int part = quint8(d.at(0));
        if (part == 0)
            current = QByteArray(78, '\0');
        if (current.isEmpty() || part > 11)
            continue;
        if (part == 11) {
            current[77] = d.at(1);
            done.append(current);
            current.clear();
        } else {
            current.replace(part * 7, 7, d.mid(1, 7));
        }
    }
    return done;
}

} // namespace SimTest
