/*
 * Sends one battery's threshold parameter requests through the bus service's readParameter and
 * writeParameter. Each request gets up to Attempts tries, and Interrupt::requested is checked
 * before every try. write reuses read to confirm the stored value. items, find and label work on
 * the first SearchedItems entries of the loaded threshold catalogue.
 */
#include "ParameterJob.h"

#include "BatteryText.h"
#include "BusSession.h"
#include "Interrupt.h"

#include "Utils.h"
#include "can/CanService.h"

namespace {

constexpr int SearchedItems = 81;

} // namespace

ParameterJob::ParameterJob(BusSession &bus, int battery) : mBus(bus), mBattery(battery) {}

QList<ThresholdSettingItem> ParameterJob::items() const
{
    return mBus.service().thresholdSetting().items().mid(0, SearchedItems);
}

bool ParameterJob::find(quint32 parameterIndex, ThresholdSettingItem *item) const
{
    // A linear search over items(): an index past the first 81 entries is not found, and with
    // duplicate indexes the first wins.
    for (const ThresholdSettingItem &candidate : items())
        if (candidate.parameterIndex == parameterIndex) {
            *item = candidate;
            return true;
        }
    return false;
}

QString ParameterJob::label(const ThresholdSettingItem &item)
{
    const QString group = Utils::instance().text(item.groupTitle);
    const QString name = Utils::instance().text(item.name);
    return group.isEmpty() ? name : group + QStringLiteral(": ") + name;
}

ParameterJob::Result ParameterJob::read(const ThresholdSettingItem &item)
{
    Result result{item, false, 0, QString()};
    int code = CanService::NoAnswer;
    // code starts as NoAnswer, so an interrupt before the first try ends with no request sent; the
    // loop stops at the first Success.
    for (int attempt = 0; attempt < Attempts && code != CanService::Success && !Interrupt::requested();
         ++attempt)
        code = mBus.service().readParameter(uchar(mBattery), uchar(item.parameterIndex), result.value);
    result.done = code == CanService::Success;
    // Only a NoAnswer cut short by the interrupt reads as "interrupted"; any other code keeps its
    // own text.
    if (!result.done)
        result.error = Interrupt::requested() && code == CanService::NoAnswer
                           ? QStringLiteral("interrupted")
                           : BatteryText::requestError(code);
    return result;
}

ParameterJob::Result ParameterJob::write(const ThresholdSettingItem &item, int value)
{
    Result result{item, false, value, QString()};
    int code = CanService::NoAnswer;
    for (int attempt = 0; attempt < Attempts && code != CanService::Success && !Interrupt::requested();
         ++attempt)
        code = mBus.service().writeParameter(uchar(mBattery), uchar(item.parameterIndex), value);
    if (code != CanService::Success) {
        result.error = QStringLiteral("not written: ") + BatteryText::requestError(code);
        return result;
    }
    // The read-back makes its own attempts; writing 5 and reading back 4 gives "written, but the
    // battery holds 4".
    const Result back = read(item);
    if (!back.done)
        result.error = QStringLiteral("written, but cannot read it back: ") + back.error;
    else if (back.value != value)
        result.error = QStringLiteral("written, but the battery holds %1").arg(back.value);
    result.done = result.error.isEmpty();
    return result;
}
