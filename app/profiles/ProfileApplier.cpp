/*
 * Sets a profile on several batteries through CanService, and reads their thresholds for
 * comparison. apply works item by item over the batteries still active: read the present value,
 * write only where it differs, then read it back to verify; read only collects values. Every
 * request goes through attempted, which retries the batteries that did not succeed and honours a
 * stop request between rounds. A battery that fails drops out of later items, and RunGuard keeps a
 * second run from starting while one is under way.
 */
#include "profiles/ProfileApplier.h"

#include "can/CanService.h"
#include "logging/Log.h"

namespace {
// What a failed request said, for the report.
const char *resultText(int result)
{
    // Returns the untranslated text; QT_TRANSLATE_NOOP only marks it, and reason() translates it.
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
    // The marked source text is either translated or passed on as English, as the log lines in
    // apply() ask for.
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
        // Each run starts without a stop request, so a stop() from an earlier run never carries
        // over.
        mApplier.mRunning = true;
        mApplier.mStopRequested = false;
    }
    // Cleared on every return path, since the guard lives on the run's stack.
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
    // An index missing from the catalogue is shown as its bare number.
    return QString::number(index);
}

QString ProfileApplier::reason(int result, const char *what)
{
    if (result == StoppedResult)
        return tr("stopped by the user");
    // For example "read: no answer"; what is a text marked with QT_TR_NOOP and translated here.
    return tr("%1: %2").arg(tr(what), tr(resultText(result)));
}

QVector<int> ProfileApplier::attempted(const QVector<uchar> &batteries, const BatchRequest &request)
{
    // Every battery starts as NoAnswer, which stands if no round asks it.
    QVector<int> results(batteries.size(), CanService::NoAnswer);
    QVector<int> pending;
    for (int i = 0; i < batteries.size(); ++i)
        pending << i;
    // Each round asks only the batteries without success so far, and a battery keeps the result of
    // the last round that asked it. Example with batteries 3, 5 and 9: if the first round gives
    // Success, NoAnswer, Success, the second asks only battery 5.
    for (int attempt = 0; attempt < Attempts && !pending.isEmpty(); ++attempt) {
        // A stop is seen only between rounds; the batteries still waiting get StoppedResult.
        if (mStopRequested) {
            for (int i : qAsConst(pending))
                results[i] = StoppedResult;
            return results;
        }
        QVector<uchar> ids;
        for (int i : qAsConst(pending))
            ids << batteries.at(i);
        // request must answer one result per id, in the order of ids.
        const QVector<int> got = request(ids);
        QVector<int> again;
        for (int k = 0; k < pending.size(); ++k) {
            results[pending.at(k)] = got.at(k);
            if (got.at(k) != CanService::Success)
                again << pending.at(k);
        }
        pending = again;
    }
    return results;
}

QVector<int> ProfileApplier::readValues(const QVector<uchar> &batteries, quint32 index, QVector<int> &values)
{
    // values is indexed like batteries; a battery that never answered keeps 0.
    values.fill(0, batteries.size());
    return attempted(batteries, [&](const QVector<uchar> &ids) {
        QVector<int> got;
        const QVector<int> results = mService->readParameters(ids, uchar(index), got);
        for (int k = 0; k < ids.size(); ++k) {
            if (results.at(k) == CanService::Success)
                values[batteries.indexOf(ids.at(k))] = got.at(k);
        }
        return results;
    });
}

namespace {
// The batteries once each, in the order given.
QVector<uchar> distinct(const QList<uchar> &batteries)
{
    // Keeps the first occurrence, so a battery chosen twice is set and reported once.
    QVector<uchar> ids;
    for (uchar id : batteries) {
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}

QVector<uchar> idsOf(const QVector<uchar> &batteries, const QVector<int> &positions)
{
    QVector<uchar> ids;
    for (int i : positions)
        ids << batteries.at(i);
    return ids;
}
} // namespace

QList<ProfileApplier::BatteryReport> ProfileApplier::apply(const ParameterProfile &profile,
                                                           const QList<uchar> &chosen)
{
    if (mRunning) {
        LOG_WARN() << "ProfileApplier::apply: another run is under way.";
        return {};
    }
    const RunGuard guard(*this);
    const QVector<uchar> batteries = distinct(chosen);
    // Progress counts one step per battery and item; a battery that drops out adds no further
    // steps, and the final progress(total, total) closes the gap.
    const int total = batteries.size() * profile.items().size();
    int done = 0;
    QList<BatteryReport> reports;
    QVector<int> active;
    for (int i = 0; i < batteries.size(); ++i) {
        BatteryReport report;
        report.battery = batteries.at(i);
        // Every battery counts as verified until something fails for it.
        report.outcome = Verified;
        reports << report;
        active << i;
    }
    for (const ParameterProfile::Item &item : profile.items()) {
        if (active.isEmpty())
            break;
        // A stop between items marks every remaining battery Stopped.
        if (mStopRequested) {
            for (int i : qAsConst(active))
                reports[i].outcome = Stopped;
            break;
        }
        // fail drops the battery from active, so it is not asked for the remaining items.
        const auto fail = [&](int i, int result, const QString &why) {
            reports[i].outcome = result == StoppedResult ? Stopped : Failed;
            reports[i].failedItem = describe(item.index);
            reports[i].reason = why;
            active.removeOne(i);
        };
        QVector<int> present;
        // A copy, because fail() removes batteries from active while the answers are walked.
        const QVector<int> asked = active;
        const QVector<int> read = readValues(idsOf(batteries, asked), item.index, present);
        QVector<int> differing;
        for (int k = 0; k < read.size(); ++k) {
            const int i = asked.at(k);
            // A battery already holding the profile's value is neither written nor read back, but
            // stays active.
            if (read.at(k) != CanService::Success)
                fail(i, read.at(k), reason(read.at(k), QT_TR_NOOP("read")));
            else if (present.at(k) != item.value)
                differing << i;
        }
        for (int i : qAsConst(differing))
            ++reports[i].differing;
        // Only batteries with a differing value are written, each with the same retries as the
        // reads.
        const QVector<int> written = attempted(idsOf(batteries, differing), [&](const QVector<uchar> &ids) {
            return mService->writeParameters(ids, uchar(item.index), item.value);
        });
        QVector<int> toReadBack;
        for (int k = 0; k < written.size(); ++k) {
            if (written.at(k) != CanService::Success)
                fail(differing.at(k), written.at(k), reason(written.at(k), QT_TR_NOOP("write")));
            else
                toReadBack << differing.at(k);
        }
        QVector<int> back;
        const QVector<int> readBack = readValues(idsOf(batteries, toReadBack), item.index, back);
        for (int k = 0; k < readBack.size(); ++k) {
            const int i = toReadBack.at(k);
            if (readBack.at(k) != CanService::Success)
                fail(i, readBack.at(k), reason(readBack.at(k), QT_TR_NOOP("read")));
            else if (back.at(k) != item.value)
                fail(i, CanService::Success,
                     tr("read back %1 after writing %2").arg(back.at(k)).arg(item.value));
            else
                ++reports[i].written;
        }
        // One step per battery still active after this item.
        for (int n = 0; n < active.size(); ++n)
            emit progress(++done, total);
    }
    // Logs use the untranslated line; each report is emitted after all items are done, in the
    // order the batteries were first chosen.
    for (const BatteryReport &report : qAsConst(reports)) {
        if (report.outcome == Verified)
            LOG_INFO().noquote() << "ProfileApplier::apply:" << reportLine(report, false);
        else
            LOG_WARN().noquote() << "ProfileApplier::apply:" << reportLine(report, false);
        emit batteryFinished(report);
    }
    emit progress(total, total);
    return reports;
}

QList<ProfileApplier::BatteryReading> ProfileApplier::read(const QList<ThresholdSettingItem> &items,
                                                           const QList<uchar> &chosen)
{
    if (mRunning) {
        LOG_WARN() << "ProfileApplier::read: another run is under way.";
        return {};
    }
    const RunGuard guard(*this);
    const QVector<uchar> batteries = distinct(chosen);
    const int total = batteries.size() * items.size();
    int done = 0;
    QList<BatteryReading> readings;
    QVector<int> active;
    for (int i = 0; i < batteries.size(); ++i) {
        BatteryReading reading;
        reading.battery = batteries.at(i);
        // A reading counts as complete until an item goes unanswered; its values then hold only
        // the items read before.
        reading.complete = true;
        readings << reading;
        active << i;
    }
    // Reads the items exactly as given; no CatalogueLimit cut is made here.
    for (const ThresholdSettingItem &item : items) {
        if (active.isEmpty())
            break;
        QVector<int> values;
        const QVector<int> results = readValues(idsOf(batteries, active), item.parameterIndex, values);
        QVector<int> answered;
        for (int k = 0; k < results.size(); ++k) {
            BatteryReading &reading = readings[active.at(k)];
            if (results.at(k) == CanService::Success) {
                reading.values.insert(item.parameterIndex, values.at(k));
                answered << active.at(k);
                continue;
            }
            reading.complete = false;
            reading.failedItem = describe(item.parameterIndex);
            reading.reason = reason(results.at(k), QT_TR_NOOP("read"));
        }
        // Batteries that failed are not asked for later items.
        active = answered;
        for (int n = 0; n < active.size(); ++n)
            emit progress(++done, total);
    }
    emit progress(total, total);
    return readings;
}

QString ProfileApplier::reportLine(const BatteryReport &report, bool translated)
{
    const QString battery = QStringLiteral("%1").arg(report.battery, 2, 10, QLatin1Char('0'));
    switch (report.outcome) {
    case Verified:
        // For a verified battery written equals differing, since any differing item not read back
        // correctly would have failed it: "Battery 04: verified, 3 of 3 items differed, written
        // and read back."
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
        // Stopped, and any outcome not listed, takes the line below.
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
    // Ends with a count line such as "2 of 3 batteries verified." and a final newline.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
