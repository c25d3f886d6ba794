#include "logging/NetworkDestination.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace Logging {

NetworkDestination::NetworkDestination(quint16 port) : mServer(new QTcpServer(this))
{
    connect(mServer, &QTcpServer::newConnection, this, &NetworkDestination::OnNewClientIncome);
    mServer->listen(QHostAddress::Any, port);
}

void NetworkDestination::OnNewClientIncome()
{
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        if (mClient) {
            socket->write("Logging::NetworkDestination::OnNewClientIncome: a client is already connected.");
            socket->flush();
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }
        mClient = socket;
        connect(socket, &QTcpSocket::disconnected, this, &NetworkDestination::OnClientClose);
    }
}

void NetworkDestination::OnClientClose()
{
    if (mClient)
        mClient->deleteLater();
    mClient = nullptr;
}

void NetworkDestination::write(const LogMessage &message)
{
    // Lines come from every thread, but the socket belongs to this object's
    // thread: hand the bytes over through its event queue, which also keeps
    // the logger's order.
    QMetaObject::invokeMethod(this, "sendLine", Qt::QueuedConnection,
                              Q_ARG(QByteArray, message.formatted.toLocal8Bit()));
}

void NetworkDestination::sendLine(const QByteArray &line)
{
    if (!mClient)
        return;
    mClient->write(line);
    mClient->flush();
}

} // namespace Logging
