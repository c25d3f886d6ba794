/*
 * Maps Qt SerialBus device errors and error frames onto the library's single-bit VCI error codes.
 * fromDeviceError chooses with a switch. fromErrorFrame scans a fixed table ordered by severity
 * and returns the code of the first flag the frame carries.
 */
#include "ErrorCodes.h"

#include <algorithm>
#include <iterator>

namespace ErrorCodes {
namespace {

struct FrameErrorRow
{
    QCanBusFrame::FrameError error;
    uint32_t code;
};

// In order of severity: the first error the frame carries decides.
constexpr FrameErrorRow kFrameErrors[] = {
    {QCanBusFrame::BusOffError, kBusOff},
    {QCanBusFrame::ControllerError, kErrorPassive},
    {QCanBusFrame::TransceiverError, kBusError},
    {QCanBusFrame::ProtocolViolationError, kBusError},
    {QCanBusFrame::MissingAcknowledgmentError, kBusError},
    {QCanBusFrame::BusError, kBusError},
    {QCanBusFrame::LostArbitrationError, kArbitrationLost},
    {QCanBusFrame::TransmissionTimeoutError, kDeviceFailure},
    {QCanBusFrame::UnknownError, kErrorWarning},
};

} // namespace

uint32_t fromDeviceError(QCanBusDevice::CanBusError error)
{
    switch (error) {
    case QCanBusDevice::NoError:
        return 0;
    case QCanBusDevice::ConnectionError:
        return kConnectionLost;
    default:
        // Every other device error falls to kDeviceFailure.
        return kDeviceFailure;
    }
}

uint32_t fromErrorFrame(const QCanBusFrame &frame)
{
    const QCanBusFrame::FrameErrors errors = frame.error();
    // Example: a frame flagging both LostArbitrationError and BusOffError yields kBusOff, because
    // BusOffError comes first in the table.
    const auto row = std::find_if(std::begin(kFrameErrors), std::end(kFrameErrors),
                                  [errors](const FrameErrorRow &r) { return errors.testFlag(r.error); });
    return row == std::end(kFrameErrors) ? 0 : row->code;
}

} // namespace ErrorCodes
