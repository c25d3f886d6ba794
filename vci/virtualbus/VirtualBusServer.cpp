#include "VirtualBusServer.h"

#include "VirtualBusDevice.h"

#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QtGlobal>

namespace {

// Longer than any well-formed line (a 64-byte payload included); a client
// that sends more without a line end is cut off rather than buffered.
constexpr int MaxLineLength = 256;
// Dropped lines logged per client, and in all: clients that keep coming
// back must not grow the log without limit either.
constexpr int LoggedDropsPerClient = 10;
constexpr int LoggedDropsInAll = 100;
// What one subscriber may have waiting to be sent: thousands of frames,
// far more than a reading client ever leaves behind.
constexpr qint64 MaxBacklog = 256 * 1024;
const QByteArray ConnectCommand = QByteArrayLiteral("connect:");
const QByteArray DisconnectCommand = QByteArrayLiteral("disconnect:");

// A line as it may appear in a log: printable, not too long.
QString shown(const QByteArray &line)
{
    QByteArray text = line.left(80);
    for (char &c : text) {
        if (c < 0x20 || c > 0x7E)
            c = '?';
    }
    return QString::fromLatin1(text) + (line.size() > 80 ? QStringLiteral("...") : QString());
}

// The servers this process hosts, by port; the library and a program may
// both ask from different threads.
QMap<quint16, QPointer<VirtualBusServer>> &hostedPorts()
{
    static QMap<quint16, QPointer<VirtualBusServer>> ports;
    return ports;
}

QMutex &hostedPortsMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

VirtualBusServer::VirtualBusServer(QObject *parent) : QObject(parent), mServer(new QTcpServer(this))
{
    mLog = [](const QString &text) { qWarning().noquote() << text; };
    connect(mServer, &QTcpServer::newConnection, this, &VirtualBusServer::onNewConnection);
}

VirtualBusServer::~VirtualBusServer() = default;

bool VirtualBusServer::listen(quint16 port)
{
    return mServer->listen(QHostAddress::LocalHost, port);
}

quint16 VirtualBusServer::port() const
{
    return mServer->serverPort();
}

quint16 VirtualBusServer::localPort(const QString &plugin, const QString &interface)
{
    if (plugin != QLatin1String("virtualcan"))
        return 0;
    const QUrl url(interface);
    if (url.scheme().isEmpty())
        return DefaultPort; // a plain "canN" joins the plugin's default server
    if (url.scheme() != QLatin1String("tcp"))
        return 0;
    const QString host = url.host();
    const bool local = host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                       QHostAddress(host) == QHostAddress(QHostAddress::LocalHost);
    const int port = url.port(DefaultPort);
    return local && port > 0 ? quint16(port) : 0;
}

VirtualBusServer *VirtualBusServer::hostFor(const QString &plugin, const QString &interface, QObject *parent,
                                            LogFunction log)
{
    const quint16 port = localPort(plugin, interface);
    if (port == 0)
        return nullptr;
    const QMutexLocker lock(&hostedPortsMutex());
    QPointer<VirtualBusServer> &hosted = hostedPorts()[port];
    if (hosted)
        return hosted;
    auto *server = new VirtualBusServer(parent);
    if (log)
        server->setLog(std::move(log));
    if (!server->listen(port)) {
        delete server;
        return nullptr;
    }
    hosted = server;
    return server;
}

bool VirtualBusServer::isWellFormed(const QByteArray &line)
{
    if (line.startsWith(ConnectCommand))
        return VirtualBusDevice::isChannel(line.mid(ConnectCommand.size()));
    if (line.startsWith(DisconnectCommand))
        return VirtualBusDevice::isChannel(line.mid(DisconnectCommand.size()));
    const int colon = line.indexOf(':');
    QCanBusFrame frame;
    return colon > 0 && VirtualBusDevice::isChannel(line.left(colon)) &&
           VirtualBusDevice::parseFrame(line.mid(colon + 1), &frame);
}

void VirtualBusServer::onNewConnection()
{
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        mClients.insert(socket, Client());
        // Each frame line goes out when forwarded, not gathered with later
        // ones into bursts.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            mClients.remove(socket);
            socket->deleteLater();
        });
    }
}

void VirtualBusServer::onReadyRead(QTcpSocket *socket)
{
    while (mClients.contains(socket) && socket->canReadLine())
        handleLine(socket, socket->readLine(MaxLineLength + 2).trimmed());
    if (mClients.contains(socket) && socket->bytesAvailable() > MaxLineLength) {
        // Never buffered without limit: the client is cut off.
        drop(socket, socket->peek(MaxLineLength), "over-long");
        mClients.remove(socket);
        socket->abort();
    }
}

void VirtualBusServer::handleLine(QTcpSocket *socket, const QByteArray &line)
{
    if (line.isEmpty())
        return;
    if (!isWellFormed(line)) {
        drop(socket, line, "malformed");
        return;
    }
    if (line.startsWith(ConnectCommand)) {
        mClients[socket].channels.insert(line.mid(ConnectCommand.size()));
    } else if (line.startsWith(DisconnectCommand)) {
        // As the plugin's own server does: the client is done with the bus.
        mClients.remove(socket);
        socket->disconnectFromHost();
    } else {
        const int colon = line.indexOf(':');
        forward(socket, line.left(colon), line.mid(colon + 1) + '\n');
    }
}

void VirtualBusServer::forward(QTcpSocket *origin, const QByteArray &channel, const QByteArray &frame)
{
    for (auto it = mClients.begin(); it != mClients.end(); ++it) {
        if (it.key() != origin && it->channels.contains(channel) && keepsUp(it.key(), *it))
            it.key()->write(frame);
    }
}

bool VirtualBusServer::keepsUp(QTcpSocket *socket, Client &client)
{
    if (socket->bytesToWrite() >= MaxBacklog) {
        if (client.lostFrames++ == 0)
            mLog(QStringLiteral("VirtualBusServer: client %1 is not reading: its frames are dropped")
                     .arg(describe(socket)));
        return false;
    }
    if (client.lostFrames > 0) {
        mLog(QStringLiteral("VirtualBusServer: client %1 reads again: %2 frames were dropped")
                 .arg(describe(socket))
                 .arg(client.lostFrames));
        client.lostFrames = 0;
    }
    return true;
}

QString VirtualBusServer::describe(QTcpSocket *socket) const
{
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

void VirtualBusServer::drop(QTcpSocket *socket, const QByteArray &line, const char *why)
{
    Client &client = mClients[socket];
    ++client.dropped;
    if (client.dropped > LoggedDropsPerClient || mLoggedDrops >= LoggedDropsInAll)
        return;
    ++mLoggedDrops;
    QString text = QStringLiteral("VirtualBusServer: dropped %1 line from client %2: %3")
                       .arg(QLatin1String(why), describe(socket), shown(line));
    if (mLoggedDrops == LoggedDropsInAll)
        text += QStringLiteral(" (further dropped lines are not logged)");
    else if (client.dropped == LoggedDropsPerClient)
        text += QStringLiteral(" (further dropped lines of this client are not logged)");
    mLog(text);
}
