#pragma once

#include <QByteArray>
#include <QCanBusDevice>
#include <QHostAddress>

class QTcpSocket;

// A client of Qt's virtual CAN bus that speaks its line protocol itself.
// Beside Qt's plugin it parses strictly, so a malformed line from whatever
// hosts the bus is dropped instead of crashing the process, and it costs
// less per frame (no calendar time per frame; the time stamp is left to the
// receiver).
//
// Interfaces as the plugin takes them: "can0" or "can1" on the default
// server, or "tcp://ADDRESS:PORT/canN".
class VirtualBusDevice : public QCanBusDevice
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 35468;

    explicit VirtualBusDevice(const QString &interface, QObject *parent = nullptr);
    ~VirtualBusDevice() override;

    bool writeFrame(const QCanBusFrame &frame) override;
    QString interpretErrorFrame(const QCanBusFrame &frame) override;

    // "ID#FLAGS#PAYLOAD" as it travels from the server to its clients: ID
    // decimal, FLAGS from "XRFBEL" each at most once, PAYLOAD hexadecimal
    // pairs, at most 8 bytes (64 with F). False for anything else.
    static bool parseFrame(const QByteArray &text, QCanBusFrame *frame);
    static QByteArray formatFrame(const QCanBusFrame &frame);
    // Whether the name is a channel the plugin knows: "can" and a number.
    static bool isChannel(const QByteArray &name);
    // Lines dropped for being longer than any frame line.
    qint64 droppedLines() const { return mDroppedLines; }

protected:
    bool open() override;
    void close() override;

private:
    void onConnected();
    void onReadyRead();
    void onLost();
    // Splits received bytes into lines in one pass, whatever their sizes.
    void takeBytes(const char *bytes, qint64 size, QVector<QCanBusFrame> *frames);
    void dropOverlongLine();

    QHostAddress mAddress;
    quint16 mPort = DefaultPort;
    QByteArray mChannel;
    QTcpSocket *mSocket = nullptr;
    // The line received so far, never longer than a frame line can be.
    QByteArray mLine;
    // In an over-long line: everything up to its end is dropped with it.
    bool mSkipping = false;
    qint64 mDroppedLines = 0;
};
