/*
 * Carries out the profile actions of params: save reads one battery into a profile file, apply
 * writes a profile to several batteries, and verify compares their values with one. All three run
 * through a ProfileApplier on the bus service, watched by an ApplierWatch that forwards progress
 * and turns an interrupt into applier.stop(). apply and verify share prepare, which loads and
 * checks the profile before choosing and requiring the batteries. A refused file or a missing
 * battery therefore ends the command before any parameter request.
 */
#include "ProfileActions.h"

#include "BatteryText.h"
#include "BusSession.h"
#include "CliArguments.h"
#include "CliCommand.h"
#include "Interrupt.h"

#include "can/CanService.h"
#include "profiles/ParameterProfile.h"
#include "profiles/ProfileApplier.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

namespace ProfileActions {

namespace {

constexpr int InterruptPollMs = 50;

// Shows the applier's progress and stops it between two requests once the
// user interrupts.
class ApplierWatch
{
public:
    // The progress lambda holds a reference to output and the timer lambda one to applier, so the
    // watch must not outlive either; each caller declares it after the applier, so it is destroyed
    // first.
    ApplierWatch(ProfileApplier &applier, CliOutput &output)
    {
        QObject::connect(&applier, &ProfileApplier::progress, [&output](int done, int total) {
            output.progress(done, total, QStringLiteral("parameters"));
        });
        // A QTimer fires only from a running event loop, so this check runs only while events are
        // processed, at intervals of InterruptPollMs.
        QObject::connect(&mTimer, &QTimer::timeout, [&applier] {
            if (Interrupt::requested())
                applier.stop();
        });
        mTimer.start(InterruptPollMs);
    }

private:
    QTimer mTimer;
};

QList<ThresholdSettingItem> catalogue(BusSession &bus)
{
    // save, profile loading and verify all use this same list, so a saved profile and later checks
    // against it cover the same items.
    return ParameterProfile::profileItems(bus.service().thresholdSetting().items());
}

// The profile named by --profile, checked against the catalogue: Success
// or the exit status of the refusal.
int loadProfile(const QCommandLineParser &parser, CliContext &context, BusSession &bus,
                ParameterProfile *profile)
{
    QString path;
    QString error;
    if (!CliArguments::required(parser, "profile", &path, &error))
        return context.output.usage(error);
    // The profile is checked against the loaded catalogue here, before any battery is chosen.
    if (!ParameterProfile::load(path, catalogue(bus), *profile, error))
        return context.output.fail(QStringLiteral("cannot use the profile %1: %2").arg(path, error));
    return CliOutput::Success;
}

// The --battery values, or every battery heard with --all; each must be
// on the bus before anything is sent. Success or the exit status.
int chooseBatteries(const QCommandLineParser &parser, CliContext &context, BusSession &bus,
                    QList<uchar> *chosen)
{
    QList<int> ids;
    QString error;
    if (!CliArguments::batteries(parser, &ids, &error))
        return context.output.usage(error);
    // Exactly one source is allowed: ids given with --all gives false == false, no ids without
    // --all gives true == true, and both are refused.
    if (ids.isEmpty() == !parser.isSet("all"))
        return context.output.usage(QStringLiteral("give either --battery N... or --all"));
    if (parser.isSet("all")) {
        // listen supplies the battery ids heard on the bus; the check above has already shown that
        // no ids were parsed.
        for (quint8 id : bus.listen())
            ids.append(id);
        if (ids.isEmpty())
            return context.output.fail(QStringLiteral("no battery heard on the bus"));
    }
    // Every battery must pass requireBattery before any parameter is read or written; the first
    // one missing fails the whole command.
    for (int id : ids) {
        if (!bus.requireBattery(id))
            return CliOutput::Failed;
        chosen->append(uchar(id));
    }
    return CliOutput::Success;
}

// The profile and the batteries of apply and verify.
int prepare(const QCommandLineParser &parser, CliContext &context, BusSession &bus, ParameterProfile *profile,
            QList<uchar> *batteries)
{
    const int refused = loadProfile(parser, context, bus, profile);
    // The profile is checked first, so a bad file is refused before any battery is required.
    return refused == CliOutput::Success ? chooseBatteries(parser, context, bus, batteries) : refused;
}

QString readText(CanService &service, int battery, int (CanService::*read)(uchar, QByteArray &))
{
    QByteArray bytes;
    // A failed request gives an empty string instead of an error, so save leaves that source field
    // empty and goes on.
    return (service.*read)(uchar(battery), bytes) == CanService::Success ? BatteryText::fromBytes(bytes)
                                                                         : QString();
}

QString outcomeName(ProfileApplier::Outcome outcome)
{
    switch (outcome) {
    case ProfileApplier::Verified:
        return QStringLiteral("verified");
    case ProfileApplier::Failed:
        return QStringLiteral("failed");
    case ProfileApplier::Stopped:
        break;
    }
    // Stopped, and any value outside the three listed, ends up here.
    return QStringLiteral("stopped");
}

} // namespace

int save(const QCommandLineParser &parser, CliContext &context, BusSession &bus)
{
    CliOutput &output = context.output;
    int battery = 0;
    QString path;
    QString error;
    if (!CliArguments::battery(parser, &battery, &error) ||
        !CliArguments::required(parser, "profile", &path, &error))
        return output.usage(error);
    if (!bus.requireBattery(battery))
        return CliOutput::Failed;
    const QList<ThresholdSettingItem> items = catalogue(bus);
    ProfileApplier applier(&bus.service());
    const ApplierWatch watch(applier, output);
    // The applier reads a list of batteries; save asks for one and takes the first reading.
    const ProfileApplier::BatteryReading reading = applier.read(items, {uchar(battery)}).value(0);
    output.endProgress();
    // An incomplete reading writes no file at all, so whatever is at that path stays as it was.
    if (!reading.complete)
        return output.fail(QStringLiteral("battery %1, %2: %3; no profile written")
                               .arg(battery)
                               .arg(reading.failedItem, reading.reason));
    QList<qint32> values;
    // Values are laid out in catalogue order to pair with items in fromValues; an index missing
    // from the reading would give 0.
    for (const ThresholdSettingItem &item : items)
        values.append(reading.values.value(item.parameterIndex));
    ParameterProfile::Source source;
    source.deviceId = battery;
    source.batteryCode = readText(bus.service(), battery, &CanService::readBatteryCode);
    source.modelCode = readText(bus.service(), battery, &CanService::readModelCode);
    source.firmwareVersion = readText(bus.service(), battery, &CanService::readFirmwareVersion);
    if (!ParameterProfile::fromValues(items, values, source).save(path, error))
        return output.fail(QStringLiteral("cannot write %1: %2").arg(path, error));
    if (context.json)
        output.json(QJsonObject{{"battery", battery}, {"profile", path}, {"items", items.size()}});
    else
        output.out() << items.size() << " parameters of battery " << battery << " saved to " << path << "\n";
    return CliOutput::Success;
}

int apply(const QCommandLineParser &parser, CliContext &context, BusSession &bus)
{
    CliOutput &output = context.output;
    ParameterProfile profile;
    QList<uchar> batteries;
    const int refused = prepare(parser, context, bus, &profile, &batteries);
    if (refused != CliOutput::Success)
        return refused;
    ProfileApplier applier(&bus.service());
    const ApplierWatch watch(applier, output);
    const QList<ProfileApplier::BatteryReport> reports = applier.apply(profile, batteries);
    output.endProgress();
    // Fewer reports than batteries already means failure, whatever outcomes the reports hold.
    bool allVerified = reports.size() == batteries.size();
    QJsonArray list;
    for (const ProfileApplier::BatteryReport &report : reports) {
        allVerified &= report.outcome == ProfileApplier::Verified;
        list.append(QJsonObject{{"battery", report.battery},
                                {"outcome", outcomeName(report.outcome)},
                                {"differing", report.differing},
                                {"written", report.written},
                                {"failedItem", report.failedItem},
                                {"reason", report.reason}});
        // Failed or stopped batteries are reported through message in both modes; verified ones
        // are printed only in text mode, since JSON carries them in the list.
        if (report.outcome != ProfileApplier::Verified)
            output.message(ProfileApplier::reportLine(report, false));
        else if (!context.json)
            output.out() << ProfileApplier::reportLine(report, false) << "\n";
    }
    if (context.json)
        output.json(QJsonObject{{"batteries", list}});
    return allVerified ? CliOutput::Success : CliOutput::Failed;
}

int verify(const QCommandLineParser &parser, CliContext &context, BusSession &bus)
{
    CliOutput &output = context.output;
    ParameterProfile profile;
    QList<uchar> batteries;
    const int refused = prepare(parser, context, bus, &profile, &batteries);
    if (refused != CliOutput::Success)
        return refused;
    ProfileApplier applier(&bus.service());
    const ApplierWatch watch(applier, output);
    const QList<ProfileApplier::BatteryReading> readings = applier.read(catalogue(bus), batteries);
    output.endProgress();
    bool allMatch = readings.size() == batteries.size();
    QJsonArray list;
    for (const ProfileApplier::BatteryReading &reading : readings) {
        QJsonArray differing;
        for (const ParameterProfile::Item &item : profile.items()) {
            const auto found = reading.values.constFind(item.index);
            // Only values that were read are compared, and an index missing from the reading is
            // never listed as differing. Profile 12 at index 7 against a battery holding 10 gives
            // "battery 1, parameter 7: holds 10, the profile 12".
            if (found != reading.values.constEnd() && *found != item.value) {
                differing.append(
                    QJsonObject{{"index", int(item.index)}, {"profile", item.value}, {"battery", *found}});
                output.message(QStringLiteral("battery %1, parameter %2: holds %3, the profile %4")
                                   .arg(reading.battery)
                                   .arg(item.index)
                                   .arg(*found)
                                   .arg(item.value));
            }
        }
        if (!reading.complete)
            output.message(QStringLiteral("battery %1, %2: %3")
                               .arg(reading.battery)
                               .arg(reading.failedItem, reading.reason));
        // A battery matches only when it was read completely and no read value differs from the
        // profile.
        const bool matches = reading.complete && differing.isEmpty();
        allMatch &= matches;
        list.append(QJsonObject{{"battery", reading.battery},
                                {"complete", reading.complete},
                                {"matches", matches},
                                {"differing", differing}});
        if (!context.json)
            output.out() << "battery " << reading.battery << ": "
                         << (matches
                                 ? QStringLiteral("matches the profile")
                                 : QStringLiteral("%1 values differ%2")
                                       .arg(differing.size())
                                       .arg(reading.complete ? QString() : QStringLiteral(", not all read")))
                         << "\n";
    }
    if (context.json)
        output.json(QJsonObject{{"batteries", list}});
    // Success needs one complete, matching reading for each chosen battery.
    return allMatch ? CliOutput::Success : CliOutput::Failed;
}

} // namespace ProfileActions
