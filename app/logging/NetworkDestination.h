#pragma once

#include "logging/Destination.h"

#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;

namespace Logging {

// A TCP server that streams the log to one viewer at a time.
class NetworkDestination : public QObject, public Destination
{
    Q_OBJECT
public:
    explicit NetworkDestination(quint16 port);

    void write(const LogMessage &message) override;
    bool isValid() override { return true; }
    QString type() const override { return QStringLiteral("tcp_server"); }

private slots:
    void OnNewClientIncome();
    void OnClientClose();
    void sendLine(const QByteArray &line);

private:
    QTcpServer *mServer;
    QPointer<QTcpSocket> mClient;
};

} // namespace Logging
