#include "profiles/ProfileApplier.h"

#include "can/CanService.h"
#include "logging/Log.h"

namespace {
// What a failed request said, for the report.
const char *resultText(int result)
{
    switch (result) {
    case CanService::NoAnswer:
        return QT_TRANSLATE_NOOP("ProfileApplier", "no answer");
    case CanService::Incomplete:
        return QT_TRANSLATE_NOOP("ProfileApplier", "incomplete answer or unknown item");
    case CanService::UpgradeRunning:
        return QT_TRANSLATE_NOOP("ProfileApplier", "refused while a firmware upgrade runs");
    default:
        return QT_TRANSLATE_NOOP("ProfileApplier", "failed");
    }
}

QString text(const char *source, bool translated)
{
    return translated ? ProfileApplier::tr(source) : QString::fromLatin1(source);
}
} // namespace

// Marks the applier busy for one run, so runs never nest in each other's
// waits.
class ProfileApplier::RunGuard
{
public:
    explicit RunGuard(ProfileApplier &applier) : mApplier(applier)
    {
        mApplier.mRunning = true;
        mApplier.mStopRequested = false;
    }
    ~RunGuard() { mApplier.mRunning = false; }
    RunGuard(const RunGuard &) = delete;
    RunGuard &operator=(const RunGuard &) = delete;

private:
    ProfileApplier &mApplier;
};

ProfileApplier::ProfileApplier(CanService *service, QObject *parent) : QObject(parent), mService(service)
{
    qRegisterMetaType<ProfileApplier::BatteryReport>();
}

void ProfileApplier::stop()
{
    if (mRunning)
        mStopRequested = true;
}

QString ProfileApplier::describe(quint32 index) const
{
    for (const ThresholdSettingItem &item : mService->thresholdSetting().items()) {
        if (item.parameterIndex == index)
            return ParameterProfile::describe(item);
    }
    return QString::number(index);
}

bool ProfileApplier::retried(const std::function<int()> &request, const char *what, QString &reason)
{
    int result = CanService::NoAnswer;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (mStopRequested) {
            reason = tr("stopped by the user");
            return false;
        }
        result = request();
        if (result == CanService::Success)
            return true;
    }
    reason = tr("%1: %2").arg(tr(what), tr(resultText(result)));
    return false;
}

bool ProfileApplier::readItem(uchar battery, quint32 index, qint32 &value, QString &reason)
{
    int read = 0;
    const bool ok = retried([&] { return mService->readParameter(battery, uchar(index), read); },
                            QT_TR_NOOP("read"), reason);
    value = read;
    return ok;
}

bool ProfileApplier::writeItem(uchar battery, quint32 index, qint32 value, QString &reason)
{
    return retried([&] { return mService->writeParameter(battery, uchar(index), value); },
                   QT_TR_NOOP("write"), reason);
}

QList<ProfileApplier::BatteryReport> ProfileApplier::apply(const ParameterProfile &profile,
                                                           const QList<uchar> &batteries)
{
    if (mRunning) {
        LOG_WARN() << "ProfileApplier::apply: another run is under way.";
        return {};
    }
    const RunGuard guard(*this);
    const int total = batteries.size() * profile.items().size();
    int done = 0;
    QList<BatteryReport> reports;
    for (uchar battery : batteries) {
        BatteryReport report;
        report.battery = battery;
        if (!mStopRequested)
            applyTo(profile, report, done, total);
        if (report.outcome == Verified)
            LOG_INFO().noquote() << "ProfileApplier::apply:" << reportLine(report, false);
        else
            LOG_WARN().noquote() << "ProfileApplier::apply:" << reportLine(report, false);
        reports.append(report);
        emit batteryFinished(report);
    }
    emit progress(total, total);
    return reports;
}

void ProfileApplier::applyTo(const ParameterProfile &profile, BatteryReport &report, int &done, int total)
{
    const auto fail = [&](quint32 index, const QString &reason) {
        report.outcome = mStopRequested ? Stopped : Failed;
        report.failedItem = describe(index);
        report.reason = reason;
    };
    for (const ParameterProfile::Item &item : profile.items()) {
        QString reason;
        qint32 present = 0;
        if (!readItem(report.battery, item.index, present, reason))
            return fail(item.index, reason);
        if (present != item.value) {
            ++report.differing;
            qint32 readBack = 0;
            if (!writeItem(report.battery, item.index, item.value, reason))
                return fail(item.index, reason);
            if (!readItem(report.battery, item.index, readBack, reason))
                return fail(item.index, reason);
            if (readBack != item.value)
                return fail(item.index, tr("read back %1 after writing %2").arg(readBack).arg(item.value));
            ++report.written;
        }
        emit progress(++done, total);
    }
    report.outcome = Verified;
}

QList<ProfileApplier::BatteryReading> ProfileApplier::read(const QList<ThresholdSettingItem> &items,
                                                           const QList<uchar> &batteries)
{
    if (mRunning) {
        LOG_WARN() << "ProfileApplier::read: another run is under way.";
        return {};
    }
    const RunGuard guard(*this);
    const int total = batteries.size() * items.size();
    int done = 0;
    QList<BatteryReading> readings;
    for (uchar battery : batteries) {
        BatteryReading reading;
        reading.battery = battery;
        reading.complete = true;
        for (const ThresholdSettingItem &item : items) {
            qint32 value = 0;
            if (!readItem(battery, item.parameterIndex, value, reading.reason)) {
                reading.complete = false;
                reading.failedItem = describe(item.parameterIndex);
                break;
            }
            reading.values.insert(item.parameterIndex, value);
            emit progress(++done, total);
        }
        readings.append(reading);
    }
    emit progress(total, total);
    return readings;
}

QString ProfileApplier::reportLine(const BatteryReport &report, bool translated)
{
    const QString battery = QStringLiteral("%1").arg(report.battery, 2, 10, QLatin1Char('0'));
    switch (report.outcome) {
    case Verified:
        return text(QT_TR_NOOP("Battery %1: verified, %2 of %3 items differed, written and read back."),
                    translated)
            .arg(battery)
            .arg(report.written)
            .arg(report.differing);
    case Failed:
        return text(QT_TR_NOOP("Battery %1: failed at item %2: %3; %4 items written and read back before."),
                    translated)
            .arg(battery, report.failedItem, report.reason)
            .arg(report.written);
    case Stopped:
        break;
    }
    return text(QT_TR_NOOP("Battery %1: stopped by the user; %2 items written and read back before."),
                translated)
        .arg(battery)
        .arg(report.written);
}

QString ProfileApplier::summary(const QList<BatteryReport> &reports)
{
    QStringList lines;
    int verified = 0;
    for (const BatteryReport &report : reports) {
        lines << reportLine(report);
        verified += report.outcome == Verified;
    }
    lines << tr("%1 of %2 batteries verified.").arg(verified).arg(reports.size());
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
