/*
 * Collects an image package by package. Data frames drop 7 bytes each into m_package at their
 * index. A trailer checks the gathered bytes against its length and CRC-16/XMODEM and, when it
 * names the next package, folds them into the running CRC-32 register and keeps that register for
 * the package. check compares the complemented register with the host's value and ends the session
 * until prepare runs again.
 */
#include "ImageReceiver.h"

#include "ImageChecksums.h"

#include <QtEndian>

namespace {

constexpr int FrameSize = 8;
constexpr int BytesPerFrame = 7;
constexpr int MaxDataFrame = 35; // 36 frames carry the 248 bytes of a full package
constexpr quint8 TrailerMark = 0xFF;

QByteArray rejected()
{
    return QByteArray(1, char(ImageReceiver::Rejected));
}

} // namespace

QByteArray ImageReceiver::prepare()
{
    m_prepared = true;
    m_package.clear();
    m_register = ImageChecksums::Crc32Start;
    m_registers.clear();
    m_size = 0;
    m_header.clear();
    return QByteArray(1, char(Accepted));
}

QByteArray ImageReceiver::packageFrame(const QByteArray &data)
{
    if (data.size() < FrameSize)
        return {};
    const int index = quint8(data.at(0));
    if (index == TrailerMark)
        return trailer(data);
    if (index > MaxDataFrame)
        return {};
    // Frame 35 lands at offset 245, so frames 0 to 35 span 252 bytes; a resent frame overwrites
    // the same bytes.
    const int offset = index * BytesPerFrame;
    if (m_package.size() < offset + BytesPerFrame)
        m_package.resize(offset + BytesPerFrame);
    m_package.replace(offset, BytesPerFrame, data.mid(1, BytesPerFrame));
    return {};
}

QByteArray ImageReceiver::trailer(const QByteArray &data)
{
    const int length = qFromBigEndian<quint16>(data.constData() + 1);
    const int package = qFromBigEndian<quint16>(data.constData() + 3);
    const quint16 crc = qFromBigEndian<quint16>(data.constData() + 5);
    // A length beyond what the frames filled makes left() shorter, so the size test below rejects
    // it; the package buffer is emptied either way.
    const QByteArray bytes = m_package.left(length);
    m_package.clear();
    if (!m_prepared || bytes.size() != length || ImageChecksums::xmodem(bytes) != crc)
        return rejected();
    if (package < m_registers.size()) // sent again after a lost answer: already taken
        return accepted(package);
    if (package > m_registers.size())
        return rejected();
    m_register = ImageChecksums::crc32Update(m_register, bytes);
    m_registers.append(m_register);
    m_size += length;
    if (m_header.size() < HeaderSize)
        m_header += bytes.left(HeaderSize - m_header.size());
    return accepted(package);
}

QByteArray ImageReceiver::accepted(int package) const
{
    QByteArray answer(1, char(Accepted));
    answer.append(4, '\0');
    qToBigEndian(m_registers.at(package), answer.data() + 1);
    return answer;
}

QByteArray ImageReceiver::check(const QByteArray &data)
{
    if (data.size() < 4)
        return {};
    const quint32 expected = qFromBigEndian<quint32>(data.constData());
    // One check per prepare: afterwards every trailer is rejected until prepare runs again.
    const bool match = m_prepared && ~m_register == expected;
    m_prepared = false;
    return QByteArray(1, char(match ? Accepted : Rejected));
}
