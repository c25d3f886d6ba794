#pragma once

#include "can/CanFrame.h"
#include "can/VciFunctions.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <memory>

class VciLibrary;

// One channel of one CAN adapter behind the VCI interface: opens and starts
// it with the bus timing of a bit rate, polls it every 5 ms for received
// frames (emitted as newData, and all of one poll as newFrames) and
// transmits single frames, re-initialising
// the channel when a transmission or a receive fails.
//
// The device lives in a worker thread without a parent; every slot runs
// there. open and close are meant to be invoked with a blocking queued
// connection, writeData with a queued one; newData carries copies and
// reaches the GUI thread queued.
class CanDevice : public QObject
{
    Q_OBJECT
public:
    // Reaches the adapter through the library VciLibrary::configuredName()
    // names, loaded on the first open.
    explicit CanDevice(QObject *parent = nullptr);
    // Reaches the adapter through the given function table.
    explicit CanDevice(const VciFunctions &functions, QObject *parent = nullptr);
    ~CanDevice() override;

    bool isOpened() const { return mOpened; }
    bool isPolling() const { return mTimer.isActive(); }

public slots:
    // 0 success, -1 failure.
    int open(int canTypeId, int canId, bool isExtern, int canChannel, int baud);
    void close();
    // Closes the adapter for good, for the program's exit: nothing opens or
    // re-initialises it afterwards.
    void shutDown();
    // The result of init: 0, -1, -2 or -3.
    int setFilter(ulong filterCode, ulong filterMask, ulong filterMode);
    int setFilter(ulong filterCode, ulong filterMask);
    void writeData(ulong id, QByteArray data);
    // Several frames with one identifier in one call to the adapter, as the
    // image upgrade sends a package.
    void writeFrames(ulong id, QList<QByteArray> frames);

signals:
    // One emission per received frame, for receivers that want them singly;
    // only emitted while someone is connected.
    void newData(ulong id, QByteArray data, ulong timeStamp);
    // Every frame of one poll, in the adapter's order: one queued delivery
    // per poll instead of one per frame and receiver.
    void newFrames(CanFrameBatch frames);

private slots:
    void OnTimeout();

private:
    static constexpr int kPollIntervalMs = 5;
    static constexpr int kReceiveBatch = 100;
    static constexpr int kMaxPayload = 8;
    static constexpr int kMaxRecoveryDelayMs = 5120;
    static constexpr int kSettleMs = 100;
    // What an adapter reports when its receive queue dropped frames the
    // program did not take in time; the detail bytes count them.
    static constexpr uint32_t kQueueOverflow = 0x2000;

    bool ensureFunctions();
    int init();
    void fillInitRecord();
    int initWithRegisterPair();
    int initWithTimingWord();
    int startChannel();
    void reinitialise(const char *failedLine, const char *successLine);
    void recover();
    // The adapter's next error; an overflow is logged and not returned.
    uint32_t readError();
    void noteOverflow(const VciErrorInfo &error);
    void endOverflow();
    void deliver(int count);

    VciFunctions mVci;
    std::unique_ptr<VciLibrary> mLibrary;
    QTimer mTimer;
    // Wait before the next re-initialisation after a receive error; 0 while
    // the polls come back clean.
    int mRecoveryDelayMs = 0;
    uint32_t mPendingError = 0; // seen, not yet acted on
    QElapsedTimer mSinceRecovery;
    // An error read while frames kept coming, acted on at the next poll
    // that finds none, as if it had been read there.
    uint32_t mHeldError = 0;
    // Frames the adapter dropped in this overflow episode, and how many of
    // them have been logged.
    quint64 mOverflowLost = 0;
    quint64 mOverflowLogged = 0;
    bool mOpened = false;
    bool mShutDown = false;
    uint32_t mCanTypeId = 4;
    uint32_t mCanId = 0;
    bool mIsExtern = false;
    uint32_t mCanChannel = 0;
    int mBaud = 250;
    uint32_t mFilterCode = 0;
    uint32_t mFilterMask = 0xFFFFFFFF;
    // Nothing sets a filter before the first setFilter; start with the mode
    // the two-argument setFilter uses, so both paths configure alike.
    uint32_t mFilterMode = 1;
    VciInitConfig mInitConfig = {};
    std::array<VciFrame, kReceiveBatch> mReceiveBuffer = {};
};
