/*
 * Turns each received batch into candump text lines and writes them to the device in one call. The
 * time on a line is the wall-clock time taken at construction plus the time measured since then by
 * an elapsed timer, so later changes to the system clock do not move the lines. The writer counts
 * frames as it goes.
 */
#include "can/TraceWriter.h"

#include <QDateTime>
#include <QIODevice>

TraceWriter::TraceWriter(QIODevice *device, const QString &interfaceName)
    : mDevice(device), mInterface(interfaceName.toLatin1()),
      mStartMicroseconds(QDateTime::currentMSecsSinceEpoch() * 1000)
{
    mClock.start();
}

bool TraceWriter::write(const CanFrameBatch &frames)
{
    // One time is taken per batch, so every frame of a batch gets the same timestamp.
    const qint64 now = nowMicroseconds();
    QByteArray text;
    for (const CanFrame &frame : frames)
        text += line(now, mInterface, frame.id, frame.bytes());
    // The count grows even when the write below fails.
    mFrames += frames.size();
    // A short write or a device error (-1) returns false.
    return mDevice->write(text) == text.size();
}

QByteArray TraceWriter::line(qint64 microsecondsSinceEpoch, const QByteArray &interfaceName, quint32 id,
                             const QByteArray &data)
{
    QByteArray text;
    text.reserve(48);
    text += '(';
    // Seconds are padded to ten digits and microseconds to six, so 5000042 µs becomes
    // "(0000000005.000042)".
    text += QByteArray::number(microsecondsSinceEpoch / 1000000).rightJustified(10, '0');
    text += '.';
    text += QByteArray::number(microsecondsSinceEpoch % 1000000).rightJustified(6, '0');
    text += ") ";
    text += interfaceName;
    text += ' ';
    // The mask keeps the low 29 bits, so id 0x1ABC is written as "00001ABC".
    text += QByteArray::number(id & 0x1FFFFFFF, 16).toUpper().rightJustified(8, '0');
    text += '#';
    // An empty payload leaves nothing after '#'.
    text += data.toHex().toUpper();
    text += '\n';
    return text;
}

qint64 TraceWriter::nowMicroseconds() const
{
    return mStartMicroseconds + mClock.nsecsElapsed() / 1000;
}
