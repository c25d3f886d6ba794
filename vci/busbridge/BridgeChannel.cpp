/*
 * Drives one VCI channel through a Qt CAN device in the event-loop thread. setUp() creates the
 * device and wires its signals, startBus() begins connecting, and the device's state changes end
 * the connect attempt that waitStarted() waits for from another thread, using a mutex and
 * condition variable. Received frames are converted and pushed to the shared frame queue. Error
 * frames, device errors, queue overflow and unrequested drops from the bus become VciErrorInfo
 * records in the error queue. Stopping deletes the device, so the next start builds a fresh one
 * with the last bit rate.
 */
#include "BridgeChannel.h"

#include "BusBridgeLog.h"
#include "ErrorCodes.h"
#include "FrameConversion.h"
#include "VirtualBusDevice.h"
#include "VirtualBusServer.h"

#include <QCanBus>
#include <chrono>
#include <vector>

BridgeChannel::BridgeChannel(const ChannelTarget &target, std::shared_ptr<FrameQueue> frames,
                             std::shared_ptr<ErrorQueue> errors, QObject *parent)
    : QObject(parent), mTarget(target), mFrames(std::move(frames)), mErrors(std::move(errors))
{
}

BridgeChannel::~BridgeChannel()
{
    destroyDevice();
}

bool BridgeChannel::setUp(int bitRate)
{
    // Deleting any previous device also ends a pending attempt, so a waiter does not stall on a
    // device that is gone.
    destroyDevice();
    mBitRate = bitRate;
    QString errorText;
    // The virtual bus is joined by a client of our own: it drops malformed
    // lines that would crash Qt's, and costs less per frame.
    const QString interface = BridgeConfig::pluginInterface(mTarget);
    if (mTarget.plugin == QLatin1String("virtualcan"))
        mDevice = new VirtualBusDevice(interface);
    else
        mDevice = QCanBus::instance()->createDevice(mTarget.plugin, interface, &errorText);
    if (!mDevice) {
        qCWarning(lcBusBridge).noquote()
            << "cannot create CAN device" << mTarget.plugin << mTarget.interfaceName << ":" << errorText;
        return false;
    }
    mDevice->setParent(this);
    connect(mDevice, &QCanBusDevice::framesReceived, this, &BridgeChannel::onFramesReceived);
    connect(mDevice, &QCanBusDevice::errorOccurred, this, &BridgeChannel::onErrorOccurred);
    connect(mDevice, &QCanBusDevice::stateChanged, this, &BridgeChannel::onStateChanged);
    // The bit rate is set before connecting; errors raised while it is set are only logged,
    // because mConfiguring is true.
    applyBitRate(bitRate);
    return true;
}

void BridgeChannel::applyBitRate(int bitRate)
{
    // 0 is what the bit-rate tables give for unknown timing values.
    if (bitRate <= 0) {
        qCInfo(lcBusBridge).noquote() << mTarget.plugin << mTarget.interfaceName
                                      << ": unknown bus timing, keeping the interface's bit rate";
        return;
    }
    mConfiguring = true;
    mDevice->setConfigurationParameter(QCanBusDevice::BitRateKey, bitRate);
    mConfiguring = false;
}

bool BridgeChannel::startBus()
{
    // After stopBus() mDevice is null, so the device is rebuilt with mBitRate from the last
    // setUp().
    if (!mDevice && !setUp(mBitRate))
        return false;
    if (mDevice->state() == QCanBusDevice::ConnectedState)
        return true;
    {
        // The flags are reset before connectDevice(), so a state change raised during that call
        // finds a fresh attempt to end.
        std::lock_guard<std::mutex> lock(mAttemptMutex);
        mAttemptRunning = true;
        mConnected = false;
    }
    // Set so that a later drop to UnconnectedState counts as a lost connection.
    mWantOnBus = true;
    // The first of our programs on a local virtual bus hosts it, so that a
    // malformed line from any client never reaches the plugin's clients.
    VirtualBusServer::hostFor(mTarget.plugin, BridgeConfig::pluginInterface(mTarget), parent(),
                              [](const QString &text) { qCWarning(lcBusBridge).noquote() << text; });
    // A true result or a state past Unconnected means the attempt goes on and a state change will
    // end it; otherwise it ends now, and waitStarted() returns false at once.
    if (mDevice->connectDevice() || mDevice->state() != QCanBusDevice::UnconnectedState)
        return true;
    finishAttempt();
    return false;
}

bool BridgeChannel::waitStarted(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mAttemptMutex);
    // False both on timeout and when the attempt ended without reaching ConnectedState; a timeout
    // leaves mAttemptRunning set.
    mAttemptEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !mAttemptRunning; });
    return mConnected;
}

void BridgeChannel::abortStart()
{
    destroyDevice();
    // The device's signals were cut in destroyDevice(), so this is the only report of the failed
    // start.
    reportError(ErrorCodes::kConnectionLost, 0);
}

// A disconnected device may take a while to close (a socket, say); a fresh
// one on the next start avoids waiting for that here.
void BridgeChannel::stopBus()
{
    destroyDevice();
}

bool BridgeChannel::isOnBus() const
{
    return mDevice && mDevice->state() == QCanBusDevice::ConnectedState;
}

uint32_t BridgeChannel::write(const VciFrame *frames, uint32_t count)
{
    if (!isOnBus())
        return 0;
    uint32_t written = 0;
    // Stops at the first frame that cannot be converted or written; e.g. of 5 frames with the
    // third refused, 2 are counted.
    for (; written < count; ++written) {
        QCanBusFrame frame;
        if (!FrameConversion::fromVci(frames[written], frame) || !mDevice->writeFrame(frame))
            break;
    }
    return written;
}

int BridgeChannel::busStatus() const
{
    if (!mDevice || !mDevice->hasBusStatus())
        return 0;
    return static_cast<int>(mDevice->busStatus());
}

void BridgeChannel::onFramesReceived()
{
    const QVector<QCanBusFrame> frames = mDevice->readAllFrames();
    std::vector<VciFrame> batch;
    batch.reserve(static_cast<size_t>(frames.size()));
    for (const QCanBusFrame &frame : frames) {
        // Error frames never reach the frame queue; a frame that maps to code 0 is dropped, and
        // the detail is the low byte of its error field.
        if (frame.frameType() == QCanBusFrame::ErrorFrame) {
            if (const uint32_t code = ErrorCodes::fromErrorFrame(frame))
                reportError(code, static_cast<uint8_t>(frame.error() & 0xFF));
            continue;
        }
        VciFrame record;
        if (frame.frameType() == QCanBusFrame::InvalidFrame || !FrameConversion::toVci(frame, record))
            continue;
        batch.push_back(record);
    }
    // push() returns how many frames found no room; one overflow record is reported per batch,
    // however many were lost.
    if (!batch.empty() && mFrames->push(batch.data(), batch.size()) > 0)
        reportError(ErrorCodes::kReceiveOverflow, 0);
}

void BridgeChannel::onErrorOccurred(QCanBusDevice::CanBusError error)
{
    const QString text = mDevice ? mDevice->errorString() : QString();
    qCWarning(lcBusBridge).noquote() << mTarget.plugin << mTarget.interfaceName << ":" << text;
    // Always logged, but not reported while the bit rate is being set.
    if (mConfiguring)
        return;
    reportError(ErrorCodes::fromDeviceError(error), static_cast<uint8_t>(error));
}

void BridgeChannel::onStateChanged(QCanBusDevice::CanBusDeviceState state)
{
    if (state == QCanBusDevice::ConnectedState) {
        qCInfo(lcBusBridge).noquote() << mTarget.plugin << mTarget.interfaceName
                                      << QStringLiteral(": on the bus (%1)").arg(BridgeConfig::source());
        {
            std::lock_guard<std::mutex> lock(mAttemptMutex);
            mConnected = true;
        }
        finishAttempt();
        return;
    }
    // Connecting and closing states change nothing here.
    if (state != QCanBusDevice::UnconnectedState)
        return;
    // Any drop to UnconnectedState ends the attempt, so a failed connection wakes waitStarted()
    // with mConnected still false.
    finishAttempt();
    // Dropping off the bus without being asked to: unplugged adapter or
    // lost connection to the bus.
    if (mWantOnBus) {
        mWantOnBus = false;
        qCWarning(lcBusBridge).noquote() << mTarget.plugin << mTarget.interfaceName << ": left the bus";
        reportError(ErrorCodes::kConnectionLost, 0);
    }
}

void BridgeChannel::reportError(uint32_t code, uint8_t detail)
{
    // Code 0 means the fault maps to no VCI error.
    if (code == 0)
        return;
    VciErrorInfo info = {};
    info.errorCode = code;
    info.detail[0] = detail;
    // When the error queue is full, push() drops the record.
    mErrors->push(&info, 1);
}

void BridgeChannel::finishAttempt()
{
    {
        std::lock_guard<std::mutex> lock(mAttemptMutex);
        mAttemptRunning = false;
    }
    mAttemptEnded.notify_all();
}

void BridgeChannel::destroyDevice()
{
    if (!mDevice)
        return;
    // Cleared first, so that leaving the bus on purpose is never reported as lost.
    mWantOnBus = false;
    // The signals are cut before disconnecting and deleting, so neither raises state or error
    // reports.
    mDevice->disconnect(this);
    disconnectIfNeeded();
    delete mDevice;
    mDevice = nullptr;
    // Wakes any thread in waitStarted() whose device has just been deleted.
    finishAttempt();
}

void BridgeChannel::disconnectIfNeeded()
{
    if (!mDevice)
        return;
    const QCanBusDevice::CanBusDeviceState state = mDevice->state();
    // Only connecting or connected devices are disconnected; the others are deleted as they are.
    if (state == QCanBusDevice::ConnectingState || state == QCanBusDevice::ConnectedState)
        mDevice->disconnectDevice();
}
