// The exported VCI functions of heron. The adapters and the power window
// live from the library's load to its unload; the device type is not read.
#include "HeronAdapters.h"
#include "PowerWindow.h"

namespace {

// Defined before gPowerWindow in the same file, so it is constructed first and destroyed last; the
// window holds a reference to it for its whole life.
HeronAdapters gAdapters;
PowerWindow gPowerWindow(gAdapters);

} // namespace

extern "C" {

// The reserved word is ignored as well; each result passes through from gAdapters unchanged.
VCI_API uint32_t VCI_CALL VCI_OpenDevice(uint32_t, uint32_t deviceIndex, uint32_t)
{
    return gAdapters.open(deviceIndex);
}

VCI_API uint32_t VCI_CALL VCI_CloseDevice(uint32_t, uint32_t deviceIndex)
{
    return gAdapters.close(deviceIndex);
}

VCI_API uint32_t VCI_CALL VCI_InitCAN(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                      const VciInitConfig *config)
{
    return gAdapters.initCan(deviceIndex, channel, config);
}

VCI_API uint32_t VCI_CALL VCI_ReadBoardInfo(uint32_t, uint32_t deviceIndex, VciBoardInfo *info)
{
    return gAdapters.readBoardInfo(deviceIndex, info);
}

VCI_API uint32_t VCI_CALL VCI_ReadErrInfo(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                          VciErrorInfo *error)
{
    return gAdapters.readErrInfo(deviceIndex, channel, error);
}

VCI_API uint32_t VCI_CALL VCI_ReadCANStatus(uint32_t, uint32_t, uint32_t, VciChannelStatus *)
{
    return 0;
}

VCI_API uint32_t VCI_CALL VCI_GetReference(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                           uint32_t referenceType, void *data)
{
    return gAdapters.getReference(deviceIndex, channel, referenceType, data);
}

VCI_API uint32_t VCI_CALL VCI_SetReference(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                           uint32_t referenceType, void *data)
{
    return gAdapters.setReference(deviceIndex, channel, referenceType, data);
}

VCI_API uint32_t VCI_CALL VCI_GetReceiveNum(uint32_t, uint32_t deviceIndex, uint32_t channel)
{
    // The count comes straight from the adapters, with no translation of failure into a special
    // value.
    return gAdapters.receiveCount(deviceIndex, channel);
}

VCI_API uint32_t VCI_CALL VCI_ClearBuffer(uint32_t, uint32_t deviceIndex, uint32_t channel)
{
    return gAdapters.clearBuffer(deviceIndex, channel);
}

// Start and reset share one adapter method, told apart by the flag: true starts, false resets.
VCI_API uint32_t VCI_CALL VCI_StartCAN(uint32_t, uint32_t deviceIndex, uint32_t channel)
{
    return gAdapters.startOrReset(deviceIndex, channel, true);
}

VCI_API uint32_t VCI_CALL VCI_ResetCAN(uint32_t, uint32_t deviceIndex, uint32_t channel)
{
    return gAdapters.startOrReset(deviceIndex, channel, false);
}

VCI_API uint32_t VCI_CALL VCI_Transmit(uint32_t, uint32_t deviceIndex, uint32_t channel,
                                       const VciFrame *frames, uint32_t count)
{
    return gAdapters.transmit(deviceIndex, channel, frames, count);
}

// waitMs is passed on unchanged, negative values included. The adapters decide how a wait is
// carried out.
VCI_API uint32_t VCI_CALL VCI_Receive(uint32_t, uint32_t deviceIndex, uint32_t channel, VciFrame *frames,
                                      uint32_t capacity, int32_t waitMs)
{
    return gAdapters.receive(deviceIndex, channel, frames, capacity, waitMs);
}

} // extern "C"
