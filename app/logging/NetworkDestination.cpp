/*
 * Streams the log over TCP to one viewer. write runs on any logging thread and only checks the
 * byte budget and queues the line; sendLine, the connection slots and the drop notice run in this
 * object's thread and alone touch the socket. The atomics carry the client flag and the byte and
 * drop counts between those threads.
 */
#include "logging/NetworkDestination.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace Logging {

NetworkDestination::NetworkDestination(quint16 port) : mServer(new QTcpServer(this))
{
    connect(mServer, &QTcpServer::newConnection, this, &NetworkDestination::OnNewClientIncome);
    // A failed listen is not reported; serverPort then returns 0.
    mServer->listen(QHostAddress::Any, port);
}

quint16 NetworkDestination::serverPort() const
{
    return mServer->serverPort();
}

void NetworkDestination::OnNewClientIncome()
{
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        // A second viewer gets a short message and is closed, so the first keeps streaming.
        if (mClient) {
            socket->write("Logging::NetworkDestination::OnNewClientIncome: a client is already connected.");
            socket->flush();
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }
        mClient = socket;
        mSocketBytes = 0;
        mHasClient = true;
        connect(socket, &QTcpSocket::disconnected, this, &NetworkDestination::OnClientClose);
        connect(socket, &QTcpSocket::bytesWritten, this, &NetworkDestination::OnBytesWritten);
    }
}

void NetworkDestination::OnClientClose()
{
    mHasClient = false;
    mSocketBytes = 0;
    // What this viewer missed is no news to the next one.
    mDroppedSinceNotice = 0;
    if (mClient)
        mClient->deleteLater();
    mClient = nullptr;
}

void NetworkDestination::write(const LogMessage &message)
{
    if (!mHasClient)
        return;
    // Lines come from every thread, but the socket belongs to this object's
    // thread: hand the bytes over through its event queue, which also keeps
    // the logger's order.
    const QByteArray line = message.formatted.toLocal8Bit();
    // With 1048576 bytes allowed, 900000 queued and 100000 in the socket, a 60000-byte line is
    // dropped while a 40000-byte one is queued.
    if (mQueuedBytes + mSocketBytes + line.size() > MaxPendingBytes) {
        ++mDroppedSinceNotice;
        ++mDroppedTotal;
        return;
    }
    mQueuedBytes += line.size();
    QMetaObject::invokeMethod(this, "sendLine", Qt::QueuedConnection, Q_ARG(QByteArray, line));
}

void NetworkDestination::sendLine(const QByteArray &line)
{
    // The bytes are released even when the viewer has left, so the budget stays true for lines
    // still queued.
    mQueuedBytes -= line.size();
    if (!mClient)
        return;
    // The notice goes before the line, so the viewer sees the gap where it happened.
    sendDropNotice();
    mClient->write(line);
    mClient->flush();
    // The socket's backlog is read back here so write counts it against the bound.
    mSocketBytes = mClient->bytesToWrite();
}

void NetworkDestination::OnBytesWritten()
{
    if (!mClient)
        return;
    mSocketBytes = mClient->bytesToWrite();
    // Once the socket has drained, an owed notice is sent without waiting for another line.
    if (mSocketBytes == 0)
        sendDropNotice();
}

void NetworkDestination::sendDropNotice()
{
    // exchange reads and clears in one step, so lines dropped by write meanwhile are kept for the
    // next notice.
    const qint64 dropped = mDroppedSinceNotice.exchange(0);
    if (dropped == 0)
        return;
    mClient->write(QByteArray("Logging::NetworkDestination::write: ") + QByteArray::number(dropped) +
                   " lines dropped while the viewer was not reading.");
    mClient->flush();
    mSocketBytes = mClient->bytesToWrite();
}

} // namespace Logging
