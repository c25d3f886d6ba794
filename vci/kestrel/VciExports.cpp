// The exported VCI functions of kestrel: all but VCI_GetReference. The card
// table lives from the library's load to its unload.
#include "KestrelCards.h"

namespace {

// Driver request codes of the calls that differ only in their code.
constexpr DWORD kStartCan = 0x80002004u;
// Same layout as the codes built in KestrelCards.cpp: 0x80002008 is function 0x802, method 0.
constexpr DWORD kResetCan = 0x80002008u;
// 0x80002014 is function 0x805, method 0; kStartCan above is function 0x801.
constexpr DWORD kClearBuffer = 0x80002014u;

// Constructed at load, which creates the per-channel receive events. Destroyed at unload, which
// closes them and any card still open.
KestrelCards gCards;

} // namespace

extern "C" {

VCI_API uint32_t VCI_CALL VCI_OpenDevice(uint32_t deviceType, uint32_t deviceIndex, uint32_t)
{
    // Unlike the calls that ignore it, the device type is checked here and must equal
    // KestrelCards::kDeviceType.
    return gCards.open(deviceType, deviceIndex);
}

VCI_API uint32_t VCI_CALL VCI_CloseDevice(uint32_t deviceType, uint32_t deviceIndex)
{
    return gCards.close(deviceType, deviceIndex);
}

VCI_API uint32_t VCI_CALL VCI_InitCAN(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel,
                                      const VciInitConfig *config)
{
    return gCards.initCan(deviceType, deviceIndex, channel, config);
}

VCI_API uint32_t VCI_CALL VCI_ReadBoardInfo(uint32_t deviceType, uint32_t deviceIndex, VciBoardInfo *)
{
    // No record is written and the result is always 0. A wrong type or index also leaves
    // last-error 87.
    return gCards.validateOnly(deviceType, deviceIndex);
}

VCI_API uint32_t VCI_CALL VCI_ReadErrInfo(uint32_t deviceType, uint32_t deviceIndex, uint32_t, VciErrorInfo *)
{
    // The channel and the error record are ignored, giving the same 0 result as VCI_ReadBoardInfo.
    return gCards.validateOnly(deviceType, deviceIndex);
}

VCI_API uint32_t VCI_CALL VCI_ReadCANStatus(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel,
                                            VciChannelStatus *status)
{
    return gCards.readCanStatus(deviceType, deviceIndex, channel, status);
}

VCI_API uint32_t VCI_CALL VCI_SetReference(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel,
                                           uint32_t referenceType, void *data)
{
    return gCards.setReference(deviceType, deviceIndex, channel, referenceType, data);
}

VCI_API uint32_t VCI_CALL VCI_GetReceiveNum(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel)
{
    // Returns 0xFFFFFFFF, not 0, when the type, the index or the driver request fails.
    return gCards.receiveCount(deviceType, deviceIndex, channel);
}

VCI_API uint32_t VCI_CALL VCI_ClearBuffer(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel)
{
    // Start, reset and clear each send only the channel with their own code, and return 1 or 0.
    return gCards.channelRequest(deviceType, deviceIndex, channel, kClearBuffer);
}

VCI_API uint32_t VCI_CALL VCI_StartCAN(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel)
{
    return gCards.channelRequest(deviceType, deviceIndex, channel, kStartCan);
}

VCI_API uint32_t VCI_CALL VCI_ResetCAN(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel)
{
    return gCards.channelRequest(deviceType, deviceIndex, channel, kResetCan);
}

VCI_API uint32_t VCI_CALL VCI_Transmit(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel,
                                       const VciFrame *frames, uint32_t count)
{
    // The result is the driver's sent count, capped at 16, or 0xFFFFFFFF on failure.
    return gCards.transmit(deviceType, deviceIndex, channel, frames, count);
}

VCI_API uint32_t VCI_CALL VCI_Receive(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel,
                                      VciFrame *frames, uint32_t capacity, int32_t waitMs)
{
    // Waits on the channel's receive event only when nothing is queued. 0 means a timeout or no
    // frames; 0xFFFFFFFF means failure.
    return gCards.receive(deviceType, deviceIndex, channel, frames, capacity, waitMs);
}

} // extern "C"
