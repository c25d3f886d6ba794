#include "BusBridge.h"

#include "BitRate.h"
#include "BusBridgeLog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>

Q_LOGGING_CATEGORY(lcBusBridge, "orvalix.busbridge", QtInfoMsg)

namespace {

constexpr size_t kFrameQueueCapacity = 65536;
constexpr size_t kErrorQueueCapacity = 64;
constexpr int kStartTimeoutMs = 3000;
constexpr uint32_t kTimingReference = 0;
constexpr uint16_t kDriverVersion = 0x0100;
constexpr uint16_t kInterfaceVersion = 0x0101;

void copyText(char *field, size_t size, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::memset(field, 0, size);
    std::memcpy(field, bytes.constData(), std::min(size, static_cast<size_t>(bytes.size())));
}

} // namespace

BusBridge &BusBridge::instance()
{
    // Never destroyed: the exit hook stops the loop thread while the Qt
    // objects it serves still exist.
    static BusBridge *bridge = new BusBridge;
    return *bridge;
}

bool BusBridge::ensureLoop()
{
    if (mUnloading)
        return false;
    if (mLoop.isRunning())
        return true;
    // A host's application object is torn down before the exit handlers
    // run; the loop must end while it still exists.
    const bool hostApplication = QCoreApplication::instance() != nullptr;
    if (!mLoop.start())
        return false;
    if (!mLoopHooked) {
        mLoopHooked = true;
        std::atexit(&BusBridge::shutdown);
        if (hostApplication)
            qAddPostRoutine(&BusBridge::shutdown);
    }
    return true;
}

// Exit handlers run in reverse order, and Qt's settings keep process-wide
// objects that the first QSettings creates: a hook registered after that
// ends the library before those objects go, so no call can reach them.
bool BusBridge::configure(Device &entry, uint32_t device)
{
    const bool configured = mLoop.run([&entry, device] {
        for (uint32_t c = 0; c < kChannels; ++c)
            entry.channels[c].target = BridgeConfig::target(device, c);
    });
    if (configured && !mSettingsHooked) {
        mSettingsHooked = true;
        std::atexit(&BusBridge::shutdown);
    }
    return configured;
}

// Qt's plugins keep objects of their own in the loop thread (the virtual bus
// keeps its server there). Exit handlers run in reverse order, so a hook
// registered after a plugin first connects stops the loop before that
// plugin's objects are destroyed.
void BusBridge::registerExitHook(const QString &plugin)
{
    if (mHookedPlugins.insert(plugin).second)
        std::atexit(&BusBridge::shutdown);
}

// The channels' objects are children of the loop's context and are
// destroyed in the loop thread as it ends, which works even when the host's
// QCoreApplication is already gone.
void BusBridge::shutdown()
{
    BusBridge &bridge = instance();
    std::lock_guard<std::mutex> lock(bridge.mMutex);
    bridge.mUnloading = true;
    // Unloading the library must not leave the host's application a
    // routine that is gone.
    qRemovePostRoutine(&BusBridge::shutdown);
    if (!bridge.mLoop.isRunning())
        return;
    for (Device &device : bridge.mDevices) {
        for (Channel &c : device.channels) {
            c.bridge = nullptr;
            if (c.frames)
                c.frames->close();
        }
        device.open = false;
    }
    bridge.mLoop.stop();
}

BusBridge::Channel *BusBridge::channel(uint32_t device, uint32_t channel)
{
    if (device >= kDevices || channel >= kChannels || !mDevices[device].open)
        return nullptr;
    return &mDevices[device].channels[channel];
}

uint32_t BusBridge::openDevice(uint32_t device)
{
    if (device >= kDevices)
        return 0;
    std::lock_guard<std::mutex> lock(mMutex);
    Device &entry = mDevices[device];
    if (entry.open)
        return 1;
    if (!ensureLoop() || !configure(entry, device))
        return 0;
    for (Channel &c : entry.channels) {
        c.hasTimingWord = false;
        c.frames = std::make_shared<FrameQueue>(kFrameQueueCapacity);
        c.errors = std::make_shared<ErrorQueue>(kErrorQueueCapacity);
    }
    entry.open = true;
    return 1;
}

uint32_t BusBridge::closeDevice(uint32_t device)
{
    if (device >= kDevices)
        return 0;
    std::lock_guard<std::mutex> lock(mMutex);
    Device &entry = mDevices[device];
    if (!entry.open)
        return 0;
    closeChannels(entry);
    entry.open = false;
    return 1;
}

void BusBridge::closeChannels(Device &device)
{
    for (Channel &c : device.channels) {
        // Should the loop be unreachable, the object goes with the loop.
        if (BridgeChannel *bridge = c.bridge)
            mLoop.run([bridge] { delete bridge; });
        c.bridge = nullptr;
        if (c.frames)
            c.frames->close();
        c.frames.reset();
        c.errors.reset();
    }
}

uint32_t BusBridge::initCan(uint32_t device, uint32_t channelIndex, const VciInitConfig *config)
{
    if (!config)
        return 0;
    std::lock_guard<std::mutex> lock(mMutex);
    Channel *c = channel(device, channelIndex);
    if (!c)
        return 0;
    const int bitRate = c->hasTimingWord ? BitRate::fromTimingWord(c->timingWord)
                                         : BitRate::fromRegisterPair(config->timing0, config->timing1);
    bool ok = false;
    QObject *context = mLoop.context();
    mLoop.run([c, bitRate, context, &ok] {
        if (!c->bridge)
            c->bridge = new BridgeChannel(c->target, c->frames, c->errors, context);
        ok = c->bridge->setUp(bitRate);
    });
    return ok ? 1 : 0;
}

uint32_t BusBridge::startCan(uint32_t device, uint32_t channelIndex)
{
    std::lock_guard<std::mutex> lock(mMutex);
    Channel *c = channel(device, channelIndex);
    if (!c || !c->bridge)
        return 0;
    BridgeChannel *bridge = c->bridge;
    bool started = false;
    mLoop.run([bridge, &started] { started = bridge->startBus(); });
    if (started)
        started = bridge->waitStarted(kStartTimeoutMs);
    if (!started) {
        mLoop.run([bridge] { bridge->abortStart(); });
        qCWarning(lcBusBridge).noquote()
            << c->target.plugin << c->target.interfaceName
            << QStringLiteral(": could not go on the bus (%1)").arg(BridgeConfig::source());
        return 0;
    }
    registerExitHook(c->target.plugin);
    return 1;
}

uint32_t BusBridge::resetCan(uint32_t device, uint32_t channelIndex)
{
    std::lock_guard<std::mutex> lock(mMutex);
    Channel *c = channel(device, channelIndex);
    if (!c || !c->bridge)
        return 0;
    BridgeChannel *bridge = c->bridge;
    mLoop.run([bridge] { bridge->stopBus(); });
    return 1;
}

uint32_t BusBridge::transmit(uint32_t device, uint32_t channelIndex, const VciFrame *frames, uint32_t count)
{
    if (!frames || count == 0)
        return 0;
    std::lock_guard<std::mutex> lock(mMutex);
    Channel *c = channel(device, channelIndex);
    if (!c || !c->bridge)
        return 0;
    BridgeChannel *bridge = c->bridge;
    uint32_t written = 0;
    mLoop.run([bridge, frames, count, &written] { written = bridge->write(frames, count); });
    return written;
}

uint32_t BusBridge::receive(uint32_t device, uint32_t channelIndex, VciFrame *frames, uint32_t capacity,
                            int32_t waitMs)
{
    if (!frames || capacity == 0)
        return 0;
    std::shared_ptr<FrameQueue> queue;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        Channel *c = channel(device, channelIndex);
        if (!c)
            return 0;
        queue = c->frames;
    }
    return static_cast<uint32_t>(queue->pop(frames, capacity, waitMs));
}

template <typename Action>
uint32_t BusBridge::withChannel(uint32_t device, uint32_t channelIndex, Action action)
{
    std::lock_guard<std::mutex> lock(mMutex);
    Channel *c = channel(device, channelIndex);
    return c ? action(*c) : 0;
}

uint32_t BusBridge::receiveCount(uint32_t device, uint32_t channelIndex)
{
    return withChannel(device, channelIndex,
                       [](Channel &c) { return static_cast<uint32_t>(c.frames->size()); });
}

uint32_t BusBridge::setArrivalHook(uint32_t device, uint32_t channelIndex, std::function<void()> hook)
{
    return withChannel(device, channelIndex, [&hook](Channel &c) {
        c.frames->setArrivalHook(std::move(hook));
        return 1u;
    });
}

uint32_t BusBridge::clearBuffer(uint32_t device, uint32_t channelIndex)
{
    return withChannel(device, channelIndex, [](Channel &c) {
        c.frames->clear();
        return 1u;
    });
}

uint32_t BusBridge::readErrInfo(uint32_t device, uint32_t channelIndex, VciErrorInfo *error)
{
    if (!error)
        return 0;
    return withChannel(device, channelIndex, [error](Channel &c) {
        *error = VciErrorInfo();
        c.errors->pop(error, 1, 0);
        return 1u;
    });
}

uint32_t BusBridge::readCanStatus(uint32_t device, uint32_t channelIndex, VciChannelStatus *status)
{
    if (!status)
        return 0;
    return withChannel(device, channelIndex, [this, status](Channel &c) {
        // Byte 0: the bus status Qt reports (0 unknown, 1 good, 2 warning,
        // 3 error, 4 bus off); byte 1: 1 while the channel is on the bus.
        *status = VciChannelStatus();
        if (BridgeChannel *bridge = c.bridge) {
            mLoop.run([bridge, status] {
                status->bytes[0] = static_cast<uint8_t>(bridge->busStatus());
                status->bytes[1] = bridge->isOnBus() ? 1 : 0;
            });
        }
        return 1u;
    });
}

uint32_t BusBridge::setReference(uint32_t device, uint32_t channelIndex, uint32_t type, const void *data)
{
    if (!data || type != kTimingReference)
        return 0;
    return withChannel(device, channelIndex, [data](Channel &c) {
        std::memcpy(&c.timingWord, data, sizeof(c.timingWord));
        c.hasTimingWord = true;
        return 1u;
    });
}

uint32_t BusBridge::getReference(uint32_t device, uint32_t channelIndex, uint32_t type, void *data)
{
    if (!data || type != kTimingReference)
        return 0;
    return withChannel(device, channelIndex, [data](Channel &c) {
        if (!c.hasTimingWord)
            return 0u;
        std::memcpy(data, &c.timingWord, sizeof(c.timingWord));
        return 1u;
    });
}

uint32_t BusBridge::readBoardInfo(uint32_t device, VciBoardInfo *info)
{
    if (!info || device >= kDevices)
        return 0;
    std::lock_guard<std::mutex> lock(mMutex);
    // A closed device has nothing to describe.
    if (!mDevices[device].open)
        return 0;
    const ChannelTarget target = mDevices[device].channels[0].target;
    *info = VciBoardInfo();
    info->driverVersion = kDriverVersion;
    info->interfaceVersion = kInterfaceVersion;
    info->channelCount = kChannels;
    copyText(info->serialNumber, sizeof(info->serialNumber), target.interfaceName);
    copyText(info->hardwareType, sizeof(info->hardwareType) - 1, target.plugin);
    return 1;
}
