/*
 * Tracks one record upgrade: erase starts a fresh text and line count, data frames append to it,
 * and finish sums and parses what was streamed; data and a second finish are refused until erase
 * runs again.
 */
#include "RecordReceiver.h"

#include <QtEndian>

namespace {

QByteArray accepted()
{
    return QByteArray::fromHex("5501");
}

} // namespace

QByteArray RecordReceiver::requestBoot(const QByteArray &bootVersion)
{
    m_erased = false;
    QByteArray answer(1, Accepted);
    // The answer is Accepted, the boot version cut or zero-filled to 5 bytes, and a zero byte: 7
    // bytes in all.
    answer += bootVersion.left(5) + QByteArray(qMax(0, 5 - bootVersion.size()), '\0');
    answer += '\0';
    return answer;
}

QByteArray RecordReceiver::inquire(const QByteArray &data)
{
    if (data.size() < 8)
        return refusal();
    m_checkValue = qFromBigEndian<quint32>(data.constData() + 4);
    return accepted();
}

QByteArray RecordReceiver::erase()
{
    m_erased = true;
    m_text.clear();
    m_lines = 0;
    return accepted();
}

QByteArray RecordReceiver::data(const QByteArray &data)
{
    if (!m_erased)
        return refusal();
    m_text += data;
    const int completed = data.count('\n');
    m_lines += completed;
    return completed ? accepted() : QByteArray();
}

// The check value is the sum of every streamed byte taken as signed.
QByteArray RecordReceiver::finish()
{
    quint32 sum = 0;
    // A byte 0xFF adds 0xFFFFFFFF, that is minus one.
    for (const char c : qAsConst(m_text))
        sum += quint32(qint32(qint8(c)));
    const bool ok = m_erased && sum == m_checkValue && m_image.parse(m_text);
    m_erased = false;
    return ok ? accepted() : refusal();
}

QByteArray RecordReceiver::refusal()
{
    return QByteArray(2, '\0');
}
