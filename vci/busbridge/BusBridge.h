#pragma once

#include "BridgeChannel.h"
#include "EventLoopThread.h"

#include <vci.h>

#include <QString>
#include <array>
#include <functional>
#include <mutex>
#include <set>

// The VCI interface over Qt SerialBus: device indexes 0..7 with channels
// 0..7, each mapped to a plugin and interface by BridgeConfig. The device
// type is not read. Calls may come from any thread; they are serialised by
// one lock, except the waiting in VCI_Receive, which holds no lock.
class BusBridge
{
public:
    static BusBridge &instance();

    uint32_t openDevice(uint32_t device);
    uint32_t closeDevice(uint32_t device);
    uint32_t initCan(uint32_t device, uint32_t channel, const VciInitConfig *config);
    uint32_t readBoardInfo(uint32_t device, VciBoardInfo *info);
    uint32_t readErrInfo(uint32_t device, uint32_t channel, VciErrorInfo *error);
    uint32_t readCanStatus(uint32_t device, uint32_t channel, VciChannelStatus *status);
    uint32_t getReference(uint32_t device, uint32_t channel, uint32_t type, void *data);
    uint32_t setReference(uint32_t device, uint32_t channel, uint32_t type, const void *data);
    uint32_t receiveCount(uint32_t device, uint32_t channel);
    uint32_t clearBuffer(uint32_t device, uint32_t channel);
    uint32_t startCan(uint32_t device, uint32_t channel);
    uint32_t resetCan(uint32_t device, uint32_t channel);
    uint32_t transmit(uint32_t device, uint32_t channel, const VciFrame *frames, uint32_t count);
    uint32_t receive(uint32_t device, uint32_t channel, VciFrame *frames, uint32_t capacity, int32_t waitMs);
    // Runs hook whenever frames arrive on an open channel with none waiting;
    // until the device closes. 0 when the channel is not open.
    uint32_t setArrivalHook(uint32_t device, uint32_t channel, std::function<void()> hook);

private:
    static constexpr uint32_t kDevices = 8;
    static constexpr uint32_t kChannels = 8;

    struct Channel
    {
        ChannelTarget target;
        bool hasTimingWord = false;
        uint32_t timingWord = 0;
        std::shared_ptr<FrameQueue> frames;
        std::shared_ptr<ErrorQueue> errors;
        // Lives in the loop thread; created by VCI_InitCAN.
        BridgeChannel *bridge = nullptr;
    };
    struct Device
    {
        bool open = false;
        std::array<Channel, kChannels> channels;
    };

    BusBridge() = default;
    // Requires the lock. Null unless the device is open and the channel exists.
    Channel *channel(uint32_t device, uint32_t channel);
    // Runs action on an open channel under the table lock; 0 when the
    // device or channel is not open.
    template <typename Action> uint32_t withChannel(uint32_t device, uint32_t channelIndex, Action action);
    bool ensureLoop();
    // Reads the channels' targets from the configuration in the loop thread.
    bool configure(Device &entry, uint32_t device);
    void closeChannels(Device &device);
    void registerExitHook(const QString &plugin);
    static void shutdown();

    std::mutex mMutex;
    std::array<Device, kDevices> mDevices;
    EventLoopThread mLoop;
    std::set<QString> mHookedPlugins;
    bool mLoopHooked = false;
    bool mSettingsHooked = false;
    // Set once the process exits, the library unloads or the host's
    // application object goes: from then on every call fails, and nothing
    // that needs the application (settings, event loops) is built again.
    bool mUnloading = false;
};
