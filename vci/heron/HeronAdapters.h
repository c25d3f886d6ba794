#pragma once

#include "HeronAdapter.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

// The library's process-wide state: eight adapters, their open and started
// flags, each channel's last accepted set-up, and the suspend and resume
// that the power window asks for.
class HeronAdapters
{
public:
    static constexpr uint32_t kDevices = 8;
    static constexpr uint32_t kChannels = HeronAdapter::kChannels;
    static constexpr uint32_t kDeviceQueue = 0xFFFFFFFFu; // channel -1 of VCI_ReadErrInfo

    HeronAdapters();
    ~HeronAdapters();

    uint32_t open(uint32_t device);
    uint32_t close(uint32_t device);
    uint32_t initCan(uint32_t device, uint32_t channel, const VciInitConfig *config);
    uint32_t startOrReset(uint32_t device, uint32_t channel, bool start);
    uint32_t clearBuffer(uint32_t device, uint32_t channel);
    uint32_t receiveCount(uint32_t device, uint32_t channel);
    uint32_t transmit(uint32_t device, uint32_t channel, const VciFrame *frames, uint32_t count);
    uint32_t receive(uint32_t device, uint32_t channel, VciFrame *frames, uint32_t capacity, int32_t waitMs);
    uint32_t readErrInfo(uint32_t device, uint32_t channel, VciErrorInfo *error);
    uint32_t readBoardInfo(uint32_t device, VciBoardInfo *info);
    uint32_t getReference(uint32_t device, uint32_t channel, uint32_t type, void *data);
    uint32_t setReference(uint32_t device, uint32_t channel, uint32_t type, const void *data);

    void suspend();
    void resume();

private:
    struct State
    {
        std::atomic<bool> open{false};
        std::array<std::atomic<bool>, kChannels> started{};
        std::array<VciInitConfig, kChannels> configs{};
        // Serialises open, close, suspend and resume of the device.
        std::mutex lifecycle;
    };

    bool usable(uint32_t device, uint32_t channel) const;
    bool setUp(uint32_t device, uint32_t channel, const VciInitConfig &config);
    void closeAdapter(uint32_t device);

    std::array<std::unique_ptr<HeronAdapter>, kDevices> mAdapters;
    std::array<State, kDevices> mStates;
    std::atomic<bool> mSuspending{false};
};
