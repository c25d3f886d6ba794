#pragma once

#include "can/CanCommand.h"
#include "can/CanFrame.h"
#include "can/ResponseWaiter.h"
#include "can/SlaveRecord.h"
#include "can/ThresholdSetting.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVector>

class CanDevice;
class ImageUpgrade;
class QThread;
class RecordUpgrade;
class SignalValues;
struct VciFunctions;

// The program's gateway to the batteries over CAN. It owns the CanDevice and
// the worker thread the device runs in, sends the requests of the pages and
// waits for their answers in a nested event loop, keeps what each battery
// reports in its slave record, works off the per-slave command queue and
// sets the clock of every battery that (re)appears on the bus.
//
// Everything here runs in the GUI thread; the device is reached only by
// queued invocations and its newData signal.
class CanService : public QObject
{
    Q_OBJECT
public:
    // Request results.
    static constexpr int Success = 0;
    static constexpr int NoAnswer = -1;
    static constexpr int Incomplete = -2;
    static constexpr int UpgradeRunning = -10;

    static constexpr int SlaveCount = 28;
    static constexpr int WaitRounds = 20;
    static constexpr int WaitSliceMs = 50;
    static constexpr int SendIntervalMs = 5;
    static constexpr int ClockIntervalMs = 1000;

    // Record upgrade state; anything but US_IDLE refuses the reads.
    enum UpgradeState
    {
        US_IDLE = 0,
        US_REQUEST_BOOT = 1,
        US_INQUIRE_BOOT = 2,
        US_ERASER_FLASH = 3,
        US_SEND_DATA = 4,
        US_UPGRADE_FINISH = 5,
    };
    Q_ENUM(UpgradeState)

    // The program's service, created on first use and never destroyed.
    static CanService *instance();

    // Tests build their own over a scripted adapter and signal catalogue;
    // the program goes through instance().
    CanService(const VciFunctions &functions, SignalValues *signalValues, QObject *parent = nullptr);
    ~CanService() override;

    // 0 once the device is open, -1 if it failed to open.
    int initService(int canTypeId, int canId, bool isExtern, int canChannel, int baud);
    void closeService();
    bool isOpened() const { return mOpened; }
    // The command queue's timer runs only while some queue holds a command.
    bool isSendTimerActive() const { return mSendTimer.isActive(); }

    int sendRelayControl(uchar slave, uchar relay, bool on);
    int readParameter(uchar slave, uchar index, int &value);
    int writeParameter(uchar slave, uchar index, int value);
    int clearHistoryEnergy(uchar slave);
    int writeDeviceId(uchar newId);
    int writeDeviceTime(uchar slave, const QDateTime &dateTime);
    int readDeviceTime(uchar slave, QDateTime &dateTime);
    int readFirmwareVersion(uchar slave, QByteArray &bytes);
    int readBatteryCode(uchar slave, QByteArray &bytes);
    int readModelCode(uchar slave, QByteArray &bytes);
    int writeBatteryCode(uchar slave, const QByteArray &bytes);
    int writeModelCode(uchar slave, const QByteArray &bytes);
    int readEventCount(uchar slave, quint32 &count);
    int startEventTransfer(uchar slave);
    int stopEventTransfer(uchar slave);
    int clearEvents(uchar slave);

    // Firmware upgrade: the record upgrade of an S-record file's lines, and
    // the image upgrade of a binary image through the slave's command queue.
    void startRecordUpgrade(QStringList lines, int checkValue, QByteArray bootVersion);
    void stopRecordUpgrade();
    void startImageUpgrade(uchar slave, QByteArray image, int checkValue);
    // Ends a running image upgrade without a result.
    void stopImageUpgrade();
    // Drops every boot-version query not yet answered, so that no late
    // answer reports a version (and starts an upgrade) after the user stopped.
    void cancelBootVersion();
    UpgradeState upgradeState() const;
    bool imageUpgradeRunning() const;

    // The parameter catalogue that translates displayed and bus values.
    ThresholdSetting &thresholdSetting() { return mThresholds; }
    const SlaveRecord &slaveRecord(uchar slave) const { return mSlaves.at(slave); }
    // True while the clock of that slave still waits to be set.
    bool isClockSyncPending(uchar slave) const { return mClockSync.contains(slave); }
    CanDevice *device() const { return mDevice; }

    // "hh:mm:ss:zzz Send: id: 0x...; data: ...." and its Recv twin.
    static QString sendTrace(quint32 id, const QByteArray &data);
    static QString receiveTrace(quint32 id, const QByteArray &data);
    // Lower-case byte pairs separated by one blank.
    static QString hexTrace(const QByteArray &data);

signals:
    // A complete 78-byte history event of that slave.
    void newData(uchar slave, QByteArray data);
    void newUpgradeData(QString data);
    void newUpgradeState(QString state);
    void upgradeProgress(int value);
    void upgradeFinished(bool success);
    void newUpgradeBinData(QString data, bool received);
    void bootVersion(QByteArray version);

public slots:
    void OnNewCanFrame(ulong id, const QByteArray &data, ulong timeStamp);
    // All frames of one poll of the device: first to the signal catalogue,
    // then each as by OnNewCanFrame.
    void OnNewCanFrames(const CanFrameBatch &frames);
    void OnDeviceReconnect(uchar devId);
    void checkBootVersion(uchar deviceId, QByteArray version);
    void OnSendTimerTimeOut();
    void OnUpdateRTCDevs();

private:
    enum class Request;
    struct RequestRow;
    struct FrameHandler;

    CanService();
    CanService(const VciFunctions *functions, SignalValues *signalValues, QObject *parent);
    void connectDevice();

    static const RequestRow &requestRow(Request request);
    int request(Request request, uchar slave, const QByteArray &data);
    int readParts(Request request, uchar slave, SlaveRecord::PartedBytes SlaveRecord::*text,
                  QByteArray &bytes);
    int writeCode(Request request, uchar slave, const QByteArray &code);
    void send(quint32 id, const QByteArray &data);
    void sendFrames(quint32 id, const QList<QByteArray> &frames);
    int sendAndWait(quint32 answerId, quint8 firstByte, quint8 secondByte);
    bool waiting(quint64 ticket) const;
    bool refusedDuringUpgrade() const { return upgradeState() != US_IDLE; }
    int parameterPosition(uchar index) const;

    static const FrameHandler *frameHandler(quint16 kind);
    // Whether a frame with this identifier has any effect here.
    bool concerns(quint32 id) const;
    // False when the frame is an answer too short or impossible to use.
    bool processCanFrame(quint32 id, const QByteArray &data);
    bool onEventCount(quint32 id, uchar slave, const QByteArray &data);
    bool onEventPart(quint32 id, uchar slave, const QByteArray &data);
    bool onDeviceTime(quint32 id, uchar slave, const QByteArray &data);
    bool onFirmwareVersionPart(quint32 id, uchar slave, const QByteArray &data);
    bool onBatteryCodePart(quint32 id, uchar slave, const QByteArray &data);
    bool onModelCodePart(quint32 id, uchar slave, const QByteArray &data);
    bool onParameterValue(quint32 id, uchar slave, const QByteArray &data);
    bool onBootVersionAnswer(quint32 id, uchar slave, const QByteArray &data);
    bool onRecordUpgradeAnswer(quint32 id, uchar slave, const QByteArray &data);
    bool onImageUpgradeAnswer(quint32 id, uchar slave, const QByteArray &data);
    void connectUpgrades();
    void removeCommands(int type);

    // Appends to the slave's queue and makes sure the send timer runs.
    void enqueue(uchar slave, const CanCommand &command);
    void stepCommand(QList<CanCommand> &queue);
    void sendCommand(QList<CanCommand> &queue);

    ThresholdSetting mThresholds;
    QVector<SlaveRecord> mSlaves;
    QThread *mThread;
    CanDevice *mDevice = nullptr;
    SignalValues *mSignalValues;
    bool mOpened = false;
    QList<ResponseWaiter> mWaiters;
    // Tickets of waiters released by an answer too short to use.
    QSet<quint64> mIncompleteAnswers;
    quint64 mNextTicket = 0;
    QMap<uchar, QList<CanCommand>> mCommands;
    QSet<uchar> mClockSync;
    bool mClockSyncRunning = false;
    QTimer mSendTimer;
    QTimer mClockTimer;
    RecordUpgrade *mRecordUpgrade;
    ImageUpgrade *mImageUpgrade;
};
