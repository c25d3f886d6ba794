#pragma once

#include <QCanBusDevice>
#include <QCanBusFrame>
#include <cstdint>

// The single-bit error codes this library reports through VCI_ReadErrInfo.
namespace ErrorCodes {

constexpr uint32_t kReceiveOverflow = 0x0001; // the receive queue was full, frames were dropped
constexpr uint32_t kErrorWarning = 0x0002;    // controller error counters rose
constexpr uint32_t kErrorPassive = 0x0004;    // controller went error passive
constexpr uint32_t kArbitrationLost = 0x0008;
constexpr uint32_t kBusError = 0x0010; // protocol violation, missing acknowledge, transceiver
constexpr uint32_t kBusOff = 0x0020;
constexpr uint32_t kConnectionLost = 0x0400; // adapter unplugged or bus connection lost
constexpr uint32_t kDeviceFailure = 0x4000;  // the adapter refused or failed an operation

uint32_t fromDeviceError(QCanBusDevice::CanBusError error);
// 0 for error frames that report no fault (a controller restart).
uint32_t fromErrorFrame(const QCanBusFrame &frame);

} // namespace ErrorCodes
