#pragma once

#include <vci.h>

// The VCI functions of one adapter library, resolved at run time. CanDevice
// calls the adapter only through such a table, so tests can hand it a double.
struct VciFunctions
{
    VciOpenDeviceFn openDevice = nullptr;
    VciCloseDeviceFn closeDevice = nullptr;
    VciInitCanFn initCan = nullptr;
    VciReadBoardInfoFn readBoardInfo = nullptr;
    VciReadErrInfoFn readErrInfo = nullptr;
    VciReadCanStatusFn readCanStatus = nullptr;
    VciGetReferenceFn getReference = nullptr;
    VciSetReferenceFn setReference = nullptr;
    VciGetReceiveNumFn getReceiveNum = nullptr;
    VciClearBufferFn clearBuffer = nullptr;
    VciStartCanFn startCan = nullptr;
    VciResetCanFn resetCan = nullptr;
    VciTransmitFn transmit = nullptr;
    VciReceiveFn receive = nullptr;
};
