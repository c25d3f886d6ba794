// The exported VCI functions. The device type is not read: every type the
// GUI program uses (3, 4, 20, 21) and any other is accepted.
#include "BusBridge.h"

#include <vci.h>

extern "C" {

// The first argument (the device type) and the last are unnamed and not read; only the index
// selects one of BusBridge's eight devices.
VCI_API uint32_t VCI_CALL VCI_OpenDevice(uint32_t, uint32_t deviceIndex, uint32_t)
{
    return BusBridge::instance().openDevice(deviceIndex);
}

// Each export forwards to the shared object from BusBridge::instance and returns its result
// unchanged.
VCI_API uint32_t VCI_CALL VCI_CloseDevice(uint32_t, uint32_t deviceIndex)
{
    return BusBridge::instance().closeDevice(deviceIndex);
}

// The config pointer is passed on as given.
VCI_API uint32_t VCI_CALL VCI_InitCAN(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                      const VciInitConfig *config)
{
    return BusBridge::instance().initCan(deviceIndex, channel, config);
}

VCI_API uint32_t VCI_CALL VCI_ReadBoardInfo(uint32_t, uint32_t deviceIndex, VciBoardInfo *info)
{
    return BusBridge::instance().readBoardInfo(deviceIndex, info);
}

VCI_API uint32_t VCI_CALL VCI_ReadErrInfo(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                          VciErrorInfo *error)
{
    return BusBridge::instance().readErrInfo(deviceIndex, channel, error);
}

VCI_API uint32_t VCI_CALL VCI_ReadCANStatus(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                            VciChannelStatus *status)
{
    return BusBridge::instance().readCanStatus(deviceIndex, channel, status);
}

VCI_API uint32_t VCI_CALL VCI_GetReference(uint32_t, uint32_t deviceIndex, uint32_t channel, uint32_t type,
                                           void *data)
{
    return BusBridge::instance().getReference(deviceIndex, channel, type, data);
}

// The C signature takes a non-const data pointer, while setReference receives it as const.
VCI_API uint32_t VCI_CALL VCI_SetReference(uint32_t, uint32_t deviceIndex, uint32_t channel, uint32_t type,
                                           void *data)
{
    return BusBridge::instance().setReference(deviceIndex, channel, type, data);
}

VCI_API uint32_t VCI_CALL VCI_GetReceiveNum(uint32_t, uint32_t deviceIndex, uint32_t channel)
{
    return BusBridge::instance().receiveCount(deviceIndex, channel);
}

VCI_API uint32_t VCI_CALL VCI_ClearBuffer(uint32_t, uint32_t deviceIndex, uint32_t channel)
{
    return BusBridge::instance().clearBuffer(deviceIndex, channel);
}

VCI_API uint32_t VCI_CALL VCI_StartCAN(uint32_t, uint32_t deviceIndex, uint32_t channel)
{
    return BusBridge::instance().startCan(deviceIndex, channel);
}

VCI_API uint32_t VCI_CALL VCI_ResetCAN(uint32_t, uint32_t deviceIndex, uint32_t channel)
{
    return BusBridge::instance().resetCan(deviceIndex, channel);
}

// The frames pointer and count are forwarded as given.
VCI_API uint32_t VCI_CALL VCI_Transmit(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                       const VciFrame *frames, uint32_t count)
{
    return BusBridge::instance().transmit(deviceIndex, channel, frames, count);
}

// waitMs goes through unchanged. Since the waiting inside receive holds no lock, a caller blocked
// here does not stall other exported calls.
VCI_API uint32_t VCI_CALL VCI_Receive(uint32_t, uint32_t deviceIndex, uint32_t channel, VciFrame *frames,
                                      uint32_t capacity, int32_t waitMs)
{
    return BusBridge::instance().receive(deviceIndex, channel, frames, capacity, waitMs);
}

} // extern "C"
