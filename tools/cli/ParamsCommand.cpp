/*
 * Parses and runs the params command. run checks the action, opens the bus and may load another
 * threshold catalogue. It handles read and write with the helpers here and passes save, apply and
 * verify to ProfileActions. read and write first turn their options into catalogue items, refusing
 * an unknown index before anything is sent. Both then share runItems, which sends one ParameterJob
 * request per item with progress, prints the results and lets conclude choose the exit status.
 */
#include "ParamsCommand.h"

#include "BusSession.h"
#include "CliArguments.h"
#include "Interrupt.h"
#include "ParameterJob.h"
#include "ProfileActions.h"

#include "can/CanService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// One --set pair: the index is already range-checked and the value is known to fit 32 bits.
struct Assignment
{
    quint32 index;
    int value;
};

bool readIndex(const QString &text, quint32 *index, QString *error)
{
    // toUInt with base 0 takes decimal, 0x-prefixed hex or 0-prefixed octal, so "0x1F" gives 31,
    // while "256" is refused by the range check.
    bool ok = false;
    *index = text.trimmed().toUInt(&ok, 0);
    if (!ok || *index > 0xFF) {
        *error = QStringLiteral("a parameter index is a number from 0 to 255, not \"%1\"").arg(text);
        return false;
    }
    return true;
}

bool readItems(const QCommandLineParser &parser, QList<quint32> *indexes, QString *error)
{
    // --item may repeat and each value may list indexes split by commas; empty parts as in "3,,5"
    // are skipped, and the first bad part ends the parse.
    for (const QString &value : parser.values("item"))
        for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            quint32 index = 0;
            if (!readIndex(part, &index, error))
                return false;
            indexes->append(index);
        }
    return true;
}

// INDEX=VALUE, the value a 32-bit signed number as the parameter page takes.
bool readAssignments(const QCommandLineParser &parser, QList<Assignment> *assignments, QString *error)
{
    for (const QString &text : parser.values("set")) {
        // Splitting at the first '=' lets the value keep its sign: "12=-40" gives index 12 and
        // value -40.
        const int equals = text.indexOf(QLatin1Char('='));
        Assignment assignment{0, 0};
        if (equals < 0) {
            *error = QStringLiteral("--set takes INDEX=VALUE, not \"%1\"").arg(text);
            return false;
        }
        if (!readIndex(text.left(equals), &assignment.index, error))
            return false;
        bool ok = false;
        // The value is parsed as 64 bits and then range-checked, so "4294967296" is refused
        // instead of wrapping into an int.
        const qlonglong value = text.mid(equals + 1).trimmed().toLongLong(&ok, 10);
        if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max()) {
            *error = QStringLiteral("value out of range for parameter %1: \"%2\" (a whole number that fits "
                                    "32 bits)")
                         .arg(assignment.index)
                         .arg(text.mid(equals + 1));
            return false;
        }
        assignment.value = int(value);
        assignments->append(assignment);
    }
    // Unlike --item, --set has no all-items default, so an empty list is a usage error.
    if (assignments->isEmpty()) {
        *error = QStringLiteral("params write needs at least one --set INDEX=VALUE");
        return false;
    }
    return true;
}

QJsonObject toJson(const ParameterJob::Result &result)
{
    QJsonObject object{{"index", int(result.item.parameterIndex)},
                       {"name", ParameterJob::label(result.item)},
                       {"unit", result.item.unit},
                       {"ok", result.done}};
    if (result.done)
        object.insert("value", result.value);
    else
        object.insert("error", result.error);
    return object;
}

void printResults(CliContext &context, int battery, const QList<ParameterJob::Result> &results)
{
    // JSON output lists every result, failures included; the text table below shows only done ones
    // and leaves failures to conclude.
    if (context.json) {
        QJsonArray list;
        for (const ParameterJob::Result &result : results)
            list.append(toJson(result));
        context.output.json(QJsonObject{{"battery", battery}, {"parameters", list}});
        return;
    }
    // A negative field width left-aligns, so the index takes 3 columns and the value 10, both
    // right-aligned, and the unit 5 columns, left-aligned.
    for (const ParameterJob::Result &result : results)
        if (result.done)
            context.output.out() << QStringLiteral("%1  %2 %3  %4\n")
                                        .arg(result.item.parameterIndex, 3)
                                        .arg(result.value, 10)
                                        .arg(result.item.unit, -5)
                                        .arg(ParameterJob::label(result.item));
}

// Reports the failures; the exit status of the whole job.
int conclude(CliOutput &output, int battery, const QList<ParameterJob::Result> &results, int wanted)
{
    int failed = 0;
    for (const ParameterJob::Result &result : results)
        if (!result.done) {
            ++failed;
            output.message(QStringLiteral("battery %1, parameter %2 (%3): %4")
                               .arg(battery)
                               .arg(result.item.parameterIndex)
                               .arg(ParameterJob::label(result.item), result.error));
        }
    // Fewer results than wanted means the runItems loop ended early; the done count leaves out
    // failures, so 4 results with 1 failure out of 10 wanted reports 3 of 10.
    if (results.size() < wanted)
        output.message(QStringLiteral("interrupted: %1 of %2 parameters done, nothing more sent")
                           .arg(results.size() - failed)
                           .arg(wanted));
    // Success needs a result for every wanted item and no failed one.
    return failed == 0 && results.size() == wanted ? CliOutput::Success : CliOutput::Failed;
}

// Runs one request per item, stopping between two when the user
// interrupts, and when stopAtFailure and an item failed.
template <typename Request>
int runItems(CliContext &context, BusSession &bus, int battery, const QList<ThresholdSettingItem> &items,
             bool stopAtFailure, Request request)
{
    // The battery must pass requireBattery before the first parameter request.
    if (!bus.requireBattery(battery))
        return CliOutput::Failed;
    QList<ParameterJob::Result> results;
    for (int i = 0; i < items.size() && !Interrupt::requested(); ++i) {
        // Progress counts the items finished before the i-th request, so it starts at 0 of n.
        context.output.progress(i, items.size(),
                                QStringLiteral("parameter %1").arg(items.at(i).parameterIndex));
        // request gets a position, not an item, so the caller's lambda can pair items.at(i) with
        // parallel data such as the write assignments.
        results.append(request(i));
        if (stopAtFailure && !results.last().done)
            break; // the battery may be gone: send nothing more
    }
    context.output.endProgress();
    printResults(context, battery, results);
    return conclude(context.output, battery, results, items.size());
}

// The catalogue items of the indexes; false after saying which is unknown.
bool findItems(CliContext &context, const ParameterJob &job, const QList<quint32> &indexes,
               QList<ThresholdSettingItem> *items)
{
    // Items come out in the order of the indexes, which keeps them parallel to the assignments;
    // the first unknown index stops the search and is the only one reported.
    for (quint32 index : indexes) {
        ThresholdSettingItem item;
        if (!job.find(index, &item)) {
            context.output.usage(
                QStringLiteral("no parameter with index %1 in the catalogue; nothing sent").arg(index));
            return false;
        }
        items->append(item);
    }
    return true;
}

int readParameters(const QCommandLineParser &parser, CliContext &context, BusSession &bus, int battery)
{
    ParameterJob job(bus, battery);
    QList<quint32> indexes;
    QString error;
    if (!readItems(parser, &indexes, &error))
        return context.output.usage(error);
    QList<ThresholdSettingItem> items;
    // With no --item this loop runs zero times and succeeds, so the full catalogue is taken just
    // below.
    if (!findItems(context, job, indexes, &items))
        return CliOutput::BadUsage;
    if (indexes.isEmpty())
        items = job.items();
    // Reached when no --item was given and the catalogue has no entries.
    if (items.isEmpty())
        return context.output.fail(QStringLiteral("the parameter catalogue is empty"));
    // Reads do not stop at a failed item, so one unreadable parameter still leaves the others
    // reported.
    return runItems(context, bus, battery, items, false, [&](int i) { return job.read(items.at(i)); });
}

int writeParameters(const QCommandLineParser &parser, CliContext &context, BusSession &bus, int battery)
{
    ParameterJob job(bus, battery);
    QList<Assignment> assignments;
    QString error;
    if (!readAssignments(parser, &assignments, &error))
        return context.output.usage(error);
    QList<quint32> indexes;
    for (const Assignment &assignment : assignments)
        indexes.append(assignment.index);
    QList<ThresholdSettingItem> items;
    if (!findItems(context, job, indexes, &items))
        return CliOutput::BadUsage;
    // Writes stop at the first failure; assignments.at(i) matches items.at(i) because findItems
    // kept the order of the indexes.
    return runItems(context, bus, battery, items, true,
                    [&](int i) { return job.write(items.at(i), assignments.at(i).value); });
}

} // namespace

QString ParamsCommand::description() const
{
    return QStringLiteral(
        "  read: reads the threshold parameters of battery N, all of the catalogue (setting/threshold.cfg\n"
        "  beside the program, or --threshold FILE) or the --item indexes given, each with up to three\n"
        "  attempts. write: writes each --set INDEX=VALUE (displayed values, as on the parameter page) and\n"
        "  reads it back; it stops at the first parameter the battery does not take.\n"
        "  save: reads all parameters of battery N into a profile file (the parameter page's format).\n"
        "  apply: on each --battery (or --all batteries heard) writes the profile's values that differ and\n"
        "  reads them back; a battery stops at its first failing item, the others go on.\n"
        "  verify: reads each battery and names every value that differs from the profile.\n"
        "  Values and files are checked before anything is sent. Exit status 1 names each battery and\n"
        "  parameter that failed or differs.");
}

void ParamsCommand::addOptions(QCommandLineParser &parser) const
{
    parser.addPositionalArgument("action", "read, write, save, apply or verify.");
    parser.addOption({"battery", "The battery (apply, verify: repeatable).", "N"});
    parser.addOption({"all", "apply, verify: every battery heard on the bus."});
    parser.addOption({"item", "read: only this parameter index (repeatable).", "INDEX"});
    parser.addOption({"set", "write: INDEX=VALUE (repeatable).", "INDEX=VALUE"});
    parser.addOption({"profile", "save, apply, verify: the profile file.", "FILE"});
    parser.addOption({"threshold", "The parameter catalogue (default: setting/threshold.cfg).", "FILE"});
}

int ParamsCommand::run(const QCommandLineParser &parser, CliContext &context) const
{
    CliOutput &output = context.output;
    const QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    const QStringList actions{"read", "write", "save", "apply", "verify"};
    if (positional.size() != 1 || !actions.contains(action))
        return output.usage(QStringLiteral("params takes one action: read, write, save, apply or verify"));
    // Only read and write take the single --battery here; save parses its own, while apply and
    // verify may take several.
    const bool oneBattery = action == "read" || action == "write";
    int battery = 0;
    QString error;
    if (oneBattery && !CliArguments::battery(parser, &battery, &error))
        return output.usage(error);
    BusSession bus(context.bus, output);
    if (!bus.open())
        return CliOutput::Failed;
    // The replacement catalogue is loaded before any action runs, so find, items and the profile
    // checks all use it; a failed load ends the command before any request.
    if (parser.isSet("threshold") &&
        bus.service().thresholdSetting().loadSetting(parser.value("threshold")) != ThresholdSetting::Loaded)
        return output.fail(
            QStringLiteral("cannot load the parameter catalogue %1").arg(parser.value("threshold")));
    if (action == QLatin1String("read"))
        return readParameters(parser, context, bus, battery);
    if (action == QLatin1String("write"))
        return writeParameters(parser, context, bus, battery);
    if (action == QLatin1String("save"))
        return ProfileActions::save(parser, context, bus);
    return action == QLatin1String("apply") ? ProfileActions::apply(parser, context, bus)
                                            : ProfileActions::verify(parser, context, bus);
}
