#pragma once

#include <vci.h>
#include <win32api.h>

#include <array>
#include <cstdint>

// Up to nine two-channel PCI Express cards, each reached through its
// driver's device path with one synchronous device-control request per
// call. The table is not locked: open and close must not race other calls
// on the same card. Transmit uses a handle of its own, so it may run while
// another thread waits in receive.
class KestrelCards
{
public:
    static constexpr uint32_t kDeviceType = 18;
    static constexpr uint32_t kCards = 9;
    static constexpr uint32_t kChannels = 2;
    static constexpr uint32_t kFailedCount = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxTransmit = 16;

    // Created when the library loads, destroyed when it unloads.
    KestrelCards();
    ~KestrelCards();
    KestrelCards(const KestrelCards &) = delete;
    KestrelCards &operator=(const KestrelCards &) = delete;

    uint32_t open(uint32_t type, uint32_t card);
    uint32_t close(uint32_t type, uint32_t card);
    uint32_t initCan(uint32_t type, uint32_t card, uint32_t channel, const VciInitConfig *config);
    uint32_t channelRequest(uint32_t type, uint32_t card, uint32_t channel, DWORD code);
    uint32_t readCanStatus(uint32_t type, uint32_t card, uint32_t channel, VciChannelStatus *status);
    uint32_t setReference(uint32_t type, uint32_t card, uint32_t channel, uint32_t referenceType,
                          const void *data);
    uint32_t receiveCount(uint32_t type, uint32_t card, uint32_t channel);
    uint32_t transmit(uint32_t type, uint32_t card, uint32_t channel, const VciFrame *frames, uint32_t count);
    uint32_t receive(uint32_t type, uint32_t card, uint32_t channel, VciFrame *frames, uint32_t capacity,
                     int32_t waitMs);
    // Board and error information: only the arguments are checked.
    uint32_t validateOnly(uint32_t type, uint32_t card);

private:
    struct Entry
    {
        HANDLE device = INVALID_HANDLE_VALUE;
        std::array<HANDLE, kChannels> receiveEvents{};
    };

    // Sets last-error 87 for a foreign device type or card index.
    static bool accepted(uint32_t type, uint32_t card);
    // Device type, index and a record the call cannot do without; sets
    // last-error 87 when one is wrong.
    static bool accepted(uint32_t type, uint32_t card, const void *record);
    static HANDLE openPath(uint32_t card);
    // Succeeds when the platform reports success and the driver returned bytes.
    static bool request(HANDLE device, DWORD code, const void *input, DWORD inputSize, void *output,
                        DWORD outputSize, DWORD *bytes = nullptr);
    bool anyOpen() const;
    uint32_t countWaiting(uint32_t card, uint32_t channel);

    std::array<Entry, kCards> mEntries;
};
