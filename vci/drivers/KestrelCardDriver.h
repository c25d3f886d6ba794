#pragma once

#include <DeviceRegistry.h>

#include <array>
#include <memory>
#include <mutex>

// Stands in for the two-channel PCI Express card's kernel driver: every
// request of the card's table, with fixed 32-byte replies, carried out on
// busbridge's channels (card n is busbridge device n). The driver signals
// a channel's receive event while frames wait and clears it when none do.
class KestrelCardDriver : public Win32::Device
{
public:
    explicit KestrelCardDriver(uint32_t card) : mCard(card) {}

    void close(uint64_t file) override;
    void control(const Win32::IoRequestPtr &request) override;

private:
    static constexpr uint32_t kChannels = 2;

    // Bytes of the reply, 0 for a failed request.
    uint32_t handle(Win32::IoRequest &request);
    uint32_t openCard(Win32::IoRequest &request);
    // Signals the channel's event exactly while frames wait.
    void updateEvent(uint32_t channel);

    const uint32_t mCard;
    std::mutex mMutex;
    uint64_t mOwner = 0; // the handle that sent the open request
    std::array<std::shared_ptr<Win32::KernelEvent>, kChannels> mEvents;
};
