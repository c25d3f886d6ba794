/*
 * Turns raw battery fields, status codes and CanService request results into the words the CLI
 * prints.
 */
#include "BatteryText.h"

#include "can/CanService.h"

namespace BatteryText {

QString fromBytes(const QByteArray &bytes)
{
    // indexOf gives -1 when there is no zero byte, so the whole array is used; "AB12" followed by
    // a zero byte and "xy" gives "AB12".
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end)).trimmed();
}

QString status(uint status)
{
    static const char *const Names[] = {"Static", "Charging", "Discharging", "Offline"};
    // Codes past the table print as their number, e.g. 7 gives "7".
    return status < 4 ? QString::fromLatin1(Names[status]) : QString::number(status);
}

QString requestError(int result)
{
    switch (result) {
    case CanService::NoAnswer:
        return QStringLiteral("no answer within 1 s");
    case CanService::Incomplete:
        return QStringLiteral("the answer was incomplete");
    case CanService::UpgradeRunning:
        return QStringLiteral("refused while a firmware upgrade runs");
    default:
        return QStringLiteral("request failed (%1)").arg(result);
    }
}

} // namespace BatteryText
