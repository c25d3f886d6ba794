// The exported VCI functions of the PCI card builds. The device type is
// never read.
#include "PciCards.h"

#include <cstring>

namespace {

// Device-control codes that plainRequest sends for VCI_StartCAN, VCI_ResetCAN and VCI_ClearBuffer;
// these three exports differ only in which of these codes reaches the card.
constexpr DWORD kStartCan = 0x80002004u;
constexpr DWORD kResetCan = 0x80002008u;
constexpr DWORD kClearBuffer = 0x80002014u;

// One card table for the whole library, so the handle that VCI_OpenDevice stores under an index is
// the one every later export uses for that index.
PciCards gCards;

} // namespace

extern "C" {

// The unnamed first and last arguments are ignored; only deviceIndex picks the card.
VCI_API uint32_t VCI_CALL VCI_OpenDevice(uint32_t, uint32_t deviceIndex, uint32_t)
{
    return gCards.open(deviceIndex);
}

VCI_API uint32_t VCI_CALL VCI_CloseDevice(uint32_t, uint32_t deviceIndex)
{
    return gCards.close(deviceIndex);
}

VCI_API uint32_t VCI_CALL VCI_InitCAN(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                      const VciInitConfig *config)
{
    return gCards.initCan(deviceIndex, channel, config);
}

// The cards report no board information: an all-zero record and failure.
VCI_API uint32_t VCI_CALL VCI_ReadBoardInfo(uint32_t, uint32_t, VciBoardInfo *info)
{
    if (info)
        std::memset(info, 0, sizeof(VciBoardInfo));
    return 0;
}

// Like VCI_ReadBoardInfo: zeroes the caller's record when one is given and returns 0, whatever
// card or channel is named.
VCI_API uint32_t VCI_CALL VCI_ReadErrInfo(uint32_t, uint32_t, uint32_t, VciErrorInfo *error)
{
    if (error)
        std::memset(error, 0, sizeof(VciErrorInfo));
    return 0;
}

VCI_API uint32_t VCI_CALL VCI_ReadCANStatus(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                            VciChannelStatus *status)
{
    return gCards.readCanStatus(deviceIndex, channel, status);
}

// Returns 0 for any card, channel or reference type and leaves the data untouched.
VCI_API uint32_t VCI_CALL VCI_GetReference(uint32_t, uint32_t, uint32_t, uint32_t, void *)
{
    return 0;
}

VCI_API uint32_t VCI_CALL VCI_SetReference(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                           uint32_t referenceType, void *data)
{
    return gCards.setReference(deviceIndex, channel, referenceType, data);
}

VCI_API uint32_t VCI_CALL VCI_GetReceiveNum(uint32_t, uint32_t deviceIndex, uint32_t channel)
{
    return gCards.receiveCount(deviceIndex, channel);
}

VCI_API uint32_t VCI_CALL VCI_ClearBuffer(uint32_t, uint32_t deviceIndex, uint32_t channel)
{
    return gCards.plainRequest(deviceIndex, channel, kClearBuffer);
}

VCI_API uint32_t VCI_CALL VCI_StartCAN(uint32_t, uint32_t deviceIndex, uint32_t channel)
{
    return gCards.plainRequest(deviceIndex, channel, kStartCan);
}

VCI_API uint32_t VCI_CALL VCI_ResetCAN(uint32_t, uint32_t deviceIndex, uint32_t channel)
{
    return gCards.plainRequest(deviceIndex, channel, kResetCan);
}

VCI_API uint32_t VCI_CALL VCI_Transmit(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                       const VciFrame *frames, uint32_t count)
{
    return gCards.transmit(deviceIndex, channel, frames, count);
}

// The exports add no checks of their own: a null frame pointer, a zero capacity or a negative
// waitMs reach PciCards::receive as given, and its result is returned unchanged.
VCI_API uint32_t VCI_CALL VCI_Receive(uint32_t, uint32_t deviceIndex, uint32_t channel, VciFrame *frames,
                                      uint32_t capacity, int32_t waitMs)
{
    return gCards.receive(deviceIndex, channel, frames, capacity, waitMs);
}

} // extern "C"
