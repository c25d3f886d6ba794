#pragma once

#include <QByteArray>
#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVector>
#include <array>

class QCanBusDevice;
class QSocketNotifier;
class QTimer;

// What the adapter does wrong on purpose.
struct FirmwareFaults
{
    bool badXor = false;      // replies carry a wrong checksum
    bool wrongLength = false; // replies one byte longer than they say
    bool noReply = false;     // commands go unanswered
    int faultCode = -1;       // the command code the reply faults hit; -1 every code
    int unplugAfterMs = -1;   // closes its pipes this long after the first open
    int statusBurst = 0;      // status records sent when a channel starts
};

// How the adapter gathers received frames into transfers: at most this
// long after the first frame waiting, at most 64 records; 0 sends each
// frame in a transfer of its own.
struct TransferTiming
{
    int flushMs = 1;
};

// The firmware of one eight-channel USB adapter: serves its four pipes on
// Unix-domain packet sockets in a folder, answers the seven commands and
// bridges each channel to a Qt CAN bus.
class HeronFirmware : public QObject
{
    Q_OBJECT
public:
    HeronFirmware(uint32_t index, const QString &socketFolder, const FirmwareFaults &faults,
                  const TransferTiming &timing = {}, QObject *parent = nullptr);
    ~HeronFirmware() override;

    bool listen();
    QString errorText() const { return mError; }

    quint16 hardwareVersion = 0x0210;
    quint16 firmwareVersion = 0x0305;
    QByteArray serialNumber;

private:
    enum Pipe
    {
        FramesIn,
        FramesOut,
        RepliesIn,
        CommandsOut,
        kPipes
    };
    struct Channel
    {
        QCanBusDevice *device = nullptr;
        quint8 timing0 = 0;
        quint8 timing1 = 0;
        // Frames taken while the bus connection is still being made.
        QVector<QCanBusFrame> waiting;
    };

    void acceptOn(int pipe);
    void readFrom(int pipe);
    void dropConnection(int pipe);
    void unplug();
    void handleCommand(const QByteArray &packet);
    void handleRecords(const QByteArray &records);
    void write(int channel, const QCanBusFrame &frame);
    void writeWaiting(int channel);
    QByteArray answer(quint8 code, const QByteArray &payload, bool &accepted);
    void startChannel(int channel);
    void stopChannel(int channel);
    void sendStatusBurst(int channel);
    void forwardReceived(int channel);
    void send(int pipe, const QByteArray &packet);
    void queueRecord(const QByteArray &record);
    void flushRecords();

    const uint32_t mIndex;
    const QString mFolder;
    const FirmwareFaults mFaults;
    QString mError;
    std::array<int, kPipes> mListeners;
    std::array<int, kPipes> mConnections;
    std::array<QSocketNotifier *, kPipes> mListenNotifiers{};
    std::array<QSocketNotifier *, kPipes> mReadNotifiers{};
    std::array<Channel, 8> mChannels;
    QElapsedTimer mClock;
    bool mUnplugScheduled = false;
    const TransferTiming mTiming;
    QByteArray mPendingRecords;
    QTimer *mFlushTimer = nullptr;
};
