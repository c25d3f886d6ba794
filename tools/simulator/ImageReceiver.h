#pragma once

#include <QByteArray>
#include <QVector>

// The battery's side of the image upgrade: prepare, then packages of up to
// 248 bytes sent as numbered 7-byte frames and a trailer (length, package
// number, CRC-16/XMODEM), then a check of the whole image's CRC-32. Each
// call returns the answer's data, or nothing when no answer is due.
class ImageReceiver
{
public:
    static constexpr quint8 Accepted = 0xAA;
    static constexpr quint8 Rejected = 0x00;

    QByteArray prepare();
    QByteArray packageFrame(const QByteArray &data);
    QByteArray check(const QByteArray &data);
    int packageCount() const { return m_registers.size(); }
    qint64 imageSize() const { return m_size; }
    // The first bytes of the image taken since prepare.
    QByteArray header() const { return m_header; }
    static constexpr int HeaderSize = 20;

private:
    QByteArray trailer(const QByteArray &data);
    QByteArray accepted(int package) const;

    bool m_prepared = false;
    QByteArray m_package;
    quint32 m_register = 0;
    // The CRC-32 register after each package taken, for answering resends.
    QVector<quint32> m_registers;
    qint64 m_size = 0;
    QByteArray m_header;
};
