#pragma once

#include "CardBuild.h"

#include <vci.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

// Up to eight cards of the build's interface class; card n is the n-th
// present one. Every call is one overlapped device-control request with an
// event of its own, so calls from several threads may overlap; the table
// is not locked, so open and close must not race other calls on a card.
class PciCards
{
public:
    static constexpr uint32_t kCards = 8;

    uint32_t open(uint32_t card);
    uint32_t close(uint32_t card);
    uint32_t initCan(uint32_t card, uint32_t channel, const VciInitConfig *config);
    uint32_t plainRequest(uint32_t card, uint32_t channel, DWORD code);
    uint32_t readCanStatus(uint32_t card, uint32_t channel, VciChannelStatus *status);
    uint32_t receiveCount(uint32_t card, uint32_t channel);
    uint32_t transmit(uint32_t card, uint32_t channel, const VciFrame *frames, uint32_t count);
    uint32_t receive(uint32_t card, uint32_t channel, VciFrame *frames, uint32_t capacity, int32_t waitMs);
    uint32_t setReference(uint32_t card, uint32_t channel, uint32_t referenceType, const void *data);

private:
    // What a pending request must bring back to count as done.
    struct Expect
    {
        DWORD exactly; // 0: not tested
        DWORD atLeast;
    };

    bool isOpen(uint32_t card) const;
    bool usable(uint32_t card, uint32_t channel) const;
    static HANDLE openCard(uint32_t card);
    // The channel index (where the build sends it) followed by words.
    static std::vector<uint8_t> input(uint32_t channel, std::initializer_list<uint32_t> words = {});
    static bool request(HANDLE device, DWORD code, std::vector<uint8_t> in, void *out, DWORD outSize,
                        Expect expect = {0, 0}, DWORD *bytes = nullptr);

    // Null at load, the invalid-handle value after a close.
    std::array<HANDLE, kCards> mHandles{};
};
