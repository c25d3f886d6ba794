#pragma once

#include "can/CanFrame.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

class QIODevice;

// Writes received frames as a candump log ("(seconds.micro) can0
// 1234ABCD#0102..."), the text that the field's CAN tools read and the
// simulator replays. Battery traffic is all 29-bit, so every identifier is
// written with eight digits. The time is the host's wall clock when the
// batch arrived.
class TraceWriter
{
public:
    explicit TraceWriter(QIODevice *device, const QString &interfaceName = QStringLiteral("can0"));

    // False once the device refused a write.
    bool write(const CanFrameBatch &frames);
    qint64 frameCount() const { return mFrames; }

    // One log line, line feed included.
    static QByteArray line(qint64 microsecondsSinceEpoch, const QByteArray &interfaceName, quint32 id,
                           const QByteArray &data);

private:
    qint64 nowMicroseconds() const;

    QIODevice *mDevice;
    QByteArray mInterface;
    qint64 mStartMicroseconds;
    QElapsedTimer mClock;
    qint64 mFrames = 0;
};
