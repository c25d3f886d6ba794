#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

// Hosts Qt's virtual CAN bus with the plugin's own line protocol, so Qt
// clients (the plugin, canbusutil) join it unchanged, but forwards only
// well-formed lines: the plugin's clients crash on a frame line they cannot
// split, and its own server passes on whatever a client sends.
//
// A client subscribes with "connect:canN" and leaves with "disconnect:canN";
// it sends a frame as "canN:ID#FLAGS#PAYLOAD" (ID decimal, FLAGS from
// "XRFBEL", PAYLOAD as hexadecimal pairs), which goes out as
// "ID#FLAGS#PAYLOAD" to every other client subscribed to canN. A subscriber
// that stops reading gets no more frames once its backlog is full, until it
// reads again; both are logged, the second with the number of frames lost.
class VirtualBusServer : public QObject
{
    Q_OBJECT
public:
    // The plugin's port when its interface names no server.
    static constexpr quint16 DefaultPort = 35468;

    using LogFunction = std::function<void(const QString &)>;

    explicit VirtualBusServer(QObject *parent = nullptr);
    ~VirtualBusServer() override;

    // Listens on the loopback at that port; false if the port is taken.
    bool listen(quint16 port);
    quint16 port() const;
    // Where the lines about dropped input go; by default Qt's warning.
    void setLog(LogFunction log) { mLog = std::move(log); }

    // Makes sure the bus that the plugin reaches through this interface is
    // hosted here if nobody hosts it yet: only for the virtual bus on this
    // machine. The server becomes a child of parent and stays for its
    // lifetime; an earlier one of this process on the same port is reused.
    // Returns the server, or null when another process hosts the bus or
    // the interface is not a local virtual bus.
    static VirtualBusServer *hostFor(const QString &plugin, const QString &interface, QObject *parent,
                                     LogFunction log = {});
    // The port of a local virtual bus interface, or 0 for any other.
    static quint16 localPort(const QString &plugin, const QString &interface);
    // Whether the line is a frame, connect or disconnect line as above.
    static bool isWellFormed(const QByteArray &line);

private:
    struct Client
    {
        QSet<QByteArray> channels;
        int dropped = 0;
        // Frames not sent since its backlog filled up; 0 while it keeps up.
        qint64 lostFrames = 0;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handleLine(QTcpSocket *socket, const QByteArray &line);
    void forward(QTcpSocket *origin, const QByteArray &channel, const QByteArray &frame);
    void drop(QTcpSocket *socket, const QByteArray &line, const char *why);
    // Whether the subscriber can take one more frame; logs where its
    // episode of not reading starts and ends.
    bool keepsUp(QTcpSocket *socket, Client &client);
    QString describe(QTcpSocket *socket) const;

    QTcpServer *mServer;
    QHash<QTcpSocket *, Client> mClients;
    int mLoggedDrops = 0;
    LogFunction mLog;
};
