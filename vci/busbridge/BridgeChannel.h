#pragma once

#include "BlockingQueue.h"
#include "BridgeConfig.h"

#include <vci.h>

#include <QCanBusDevice>
#include <QObject>
#include <condition_variable>
#include <memory>
#include <mutex>

using FrameQueue = BlockingQueue<VciFrame>;
using ErrorQueue = BlockingQueue<VciErrorInfo>;

// One VCI channel carried by a QCanBusDevice. The object and its device
// live in the library's event-loop thread and are only used there, except
// waitStarted(), which any thread may call. Received frames go to the frame
// queue, faults of the device to the error queue; both are shared with the
// callers of VCI_Receive and VCI_ReadErrInfo.
class BridgeChannel : public QObject
{
    Q_OBJECT
public:
    BridgeChannel(const ChannelTarget &target, std::shared_ptr<FrameQueue> frames,
                  std::shared_ptr<ErrorQueue> errors, QObject *parent);
    ~BridgeChannel() override;

    // (Re)creates the device; bitRate in bit/s, 0 leaves the plugin's own.
    bool setUp(int bitRate);
    // Starts connecting; waitStarted() tells how it ended.
    bool startBus();
    bool waitStarted(int timeoutMs);
    // Gives up a start that did not reach the bus, reporting it as a fault.
    void abortStart();
    // Takes the channel off the bus; startBus() brings it back with the
    // settings of the last setUp().
    void stopBus();
    bool isOnBus() const;
    // How many of the frames, in order, the device took.
    uint32_t write(const VciFrame *frames, uint32_t count);
    // QCanBusDevice::CanBusStatus as a number; 0 when unknown.
    int busStatus() const;

private slots:
    void onFramesReceived();
    void onErrorOccurred(QCanBusDevice::CanBusError error);
    void onStateChanged(QCanBusDevice::CanBusDeviceState state);

private:
    void destroyDevice();
    void disconnectIfNeeded();
    void applyBitRate(int bitRate);
    void reportError(uint32_t code, uint8_t detail);
    void finishAttempt();

    const ChannelTarget mTarget;
    std::shared_ptr<FrameQueue> mFrames;
    std::shared_ptr<ErrorQueue> mErrors;
    QCanBusDevice *mDevice = nullptr;
    // Faults while configuring are logged, not reported: a plugin that
    // cannot set a bit rate is no channel fault.
    bool mConfiguring = false;
    int mBitRate = 0;
    bool mWantOnBus = false;

    std::mutex mAttemptMutex;
    std::condition_variable mAttemptEnded;
    bool mAttemptRunning = false;
    bool mConnected = false;
};
