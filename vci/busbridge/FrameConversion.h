#pragma once

#include <vci.h>

#include <QCanBusFrame>

// Frames between Qt's form and the VCI record.
namespace FrameConversion {

// False for frames a VciFrame cannot hold (payloads over 8 bytes).
bool toVci(const QCanBusFrame &frame, VciFrame &out);
// False for records that make no valid classic CAN frame.
bool fromVci(const VciFrame &frame, QCanBusFrame &out);

} // namespace FrameConversion
