#pragma once

#include "logging/Destination.h"

#include <QObject>
#include <QPointer>
#include <atomic>

class QTcpServer;
class QTcpSocket;

namespace Logging {

// A TCP server that streams the log to one viewer at a time. What waits for
// a slow viewer is bounded: lines beyond the bound are dropped and counted,
// and the viewer is told how many once it reads again.
class NetworkDestination : public QObject, public Destination
{
    Q_OBJECT
public:
    // Bytes that may wait for the viewer, queued or in the socket's buffer.
    static constexpr qint64 MaxPendingBytes = 1024 * 1024;

    explicit NetworkDestination(quint16 port);

    void write(const LogMessage &message) override;
    bool isValid() override { return true; }
    QString type() const override { return QStringLiteral("tcp_server"); }

    quint16 serverPort() const;
    // Lines dropped since the start because the viewer did not read them.
    qint64 droppedLines() const { return mDroppedTotal; }

private slots:
    void OnNewClientIncome();
    void OnClientClose();
    void sendLine(const QByteArray &line);
    void OnBytesWritten();

private:
    void sendDropNotice();

    QTcpServer *mServer;
    QPointer<QTcpSocket> mClient;
    std::atomic<bool> mHasClient{false};
    // Bytes handed to the event queue and not yet to the socket.
    std::atomic<qint64> mQueuedBytes{0};
    // The socket's unsent bytes, as last seen in this object's thread.
    std::atomic<qint64> mSocketBytes{0};
    std::atomic<qint64> mDroppedSinceNotice{0};
    std::atomic<qint64> mDroppedTotal{0};
};

} // namespace Logging
