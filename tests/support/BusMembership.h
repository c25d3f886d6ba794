#pragma once

// The virtual bus forwards to a member only once it has read the member's
// subscription, which can come well after the member reports itself
// connected (when the bus is served by a thread that is busy elsewhere).
// A test peer is used only once frames reach it: another client pings it
// until something arrives, and a last frame flushes the pings under way.

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QTest>

#include <memory>

namespace BusMembership {

inline QCanBusFrame probeFrame(quint32 id, char byte)
{
    QCanBusFrame frame(id, QByteArray(1, byte));
    frame.setExtendedFrameFormat(true);
    return frame;
}

// True once `member` receives from the bus; what it received is read away.
inline bool waitUntilForwarded(QCanBusDevice &member, const QString &interfaceName, int timeoutMs = 5000)
{
    std::unique_ptr<QCanBusDevice> probe(
        QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), interfaceName));
    if (!probe || !probe->connectDevice() ||
        !QTest::qWaitFor([&] { return probe->state() == QCanBusDevice::ConnectedState; }, timeoutMs))
        return false;
    const QCanBusFrame ping = probeFrame(0x1FFFFF00, 1);
    const QCanBusFrame last = probeFrame(0x1FFFFF01, 2);
    const bool reached = QTest::qWaitFor(
        [&] {
            if (member.framesAvailable() > 0)
                return true;
            probe->writeFrame(ping);
            return false;
        },
        timeoutMs);
    if (!reached || !probe->writeFrame(last))
        return false;
    bool flushed = false;
    return QTest::qWaitFor(
        [&] {
            while (!flushed && member.framesAvailable() > 0)
                flushed = member.readFrame().frameId() == last.frameId();
            return flushed;
        },
        timeoutMs);
}

} // namespace BusMembership
