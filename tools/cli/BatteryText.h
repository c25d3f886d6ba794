#pragma once

#include <QByteArray>
#include <QString>

// How the CLI words what batteries report.
namespace BatteryText {

// A code or version as the battery stores it: Latin-1 up to the first zero
// byte, blanks at both ends removed.
QString fromBytes(const QByteArray &bytes);
// "Static", "Charging", "Discharging" or "Offline".
QString status(uint status);
// Why a CAN service request failed.
QString requestError(int result);

} // namespace BatteryText
