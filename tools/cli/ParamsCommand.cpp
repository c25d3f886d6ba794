#include "ParamsCommand.h"

#include "BusSession.h"
#include "CliArguments.h"
#include "Interrupt.h"
#include "ParameterJob.h"

#include "can/CanService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

struct Assignment
{
    quint32 index;
    int value;
};

bool readIndex(const QString &text, quint32 *index, QString *error)
{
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
        const int equals = text.indexOf(QLatin1Char('='));
        Assignment assignment{0, 0};
        if (equals < 0) {
            *error = QStringLiteral("--set takes INDEX=VALUE, not \"%1\"").arg(text);
            return false;
        }
        if (!readIndex(text.left(equals), &assignment.index, error))
            return false;
        bool ok = false;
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
    if (context.json) {
        QJsonArray list;
        for (const ParameterJob::Result &result : results)
            list.append(toJson(result));
        context.output.json(QJsonObject{{"battery", battery}, {"parameters", list}});
        return;
    }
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
    if (results.size() < wanted)
        output.message(QStringLiteral("interrupted: %1 of %2 parameters done, nothing more sent")
                           .arg(results.size() - failed)
                           .arg(wanted));
    return failed == 0 && results.size() == wanted ? CliOutput::Success : CliOutput::Failed;
}

int readParameters(const QCommandLineParser &parser, CliContext &context, BusSession &bus, int battery)
{
    ParameterJob job(bus, battery);
    QList<quint32> indexes;
    QString error;
    if (!readItems(parser, &indexes, &error))
        return context.output.usage(error);
    QList<ThresholdSettingItem> items;
    for (quint32 index : indexes) {
        ThresholdSettingItem item;
        if (!job.find(index, &item))
            return context.output.usage(
                QStringLiteral("no parameter with index %1 in the catalogue").arg(index));
        items.append(item);
    }
    if (indexes.isEmpty())
        items = job.items();
    if (items.isEmpty())
        return context.output.fail(QStringLiteral("the parameter catalogue is empty"));
    if (!bus.requireBattery(battery))
        return CliOutput::Failed;
    QList<ParameterJob::Result> results;
    for (int i = 0; i < items.size() && !Interrupt::requested(); ++i) {
        context.output.progress(i, items.size(),
                                QStringLiteral("parameter %1").arg(items.at(i).parameterIndex));
        results.append(job.read(items.at(i)));
    }
    context.output.endProgress();
    printResults(context, battery, results);
    return conclude(context.output, battery, results, items.size());
}

int writeParameters(const QCommandLineParser &parser, CliContext &context, BusSession &bus, int battery)
{
    ParameterJob job(bus, battery);
    QList<Assignment> assignments;
    QString error;
    if (!readAssignments(parser, &assignments, &error))
        return context.output.usage(error);
    QList<ThresholdSettingItem> items;
    for (const Assignment &assignment : assignments) {
        ThresholdSettingItem item;
        if (!job.find(assignment.index, &item))
            return context.output.usage(
                QStringLiteral("no parameter with index %1 in the catalogue; nothing written")
                    .arg(assignment.index));
        items.append(item);
    }
    if (!bus.requireBattery(battery))
        return CliOutput::Failed;
    QList<ParameterJob::Result> results;
    for (int i = 0; i < items.size() && !Interrupt::requested(); ++i) {
        context.output.progress(i, items.size(),
                                QStringLiteral("parameter %1").arg(items.at(i).parameterIndex));
        results.append(job.write(items.at(i), assignments.at(i).value));
        if (!results.last().done)
            break; // the battery may be gone: send nothing more
    }
    context.output.endProgress();
    printResults(context, battery, results);
    return conclude(context.output, battery, results, items.size());
}

} // namespace

QString ParamsCommand::description() const
{
    return QStringLiteral(
        "  read: reads the threshold parameters of battery N, all of the catalogue (setting/threshold.cfg\n"
        "  beside the program, or --threshold FILE) or the --item indexes given, each with up to three\n"
        "  attempts. write: writes each --set INDEX=VALUE (displayed values, as on the parameter page) and\n"
        "  reads it back; it stops at the first parameter the battery does not take. Values are checked\n"
        "  before anything is sent. Exit status 1 names each parameter that failed.");
}

void ParamsCommand::addOptions(QCommandLineParser &parser) const
{
    parser.addPositionalArgument("action", "read or write.");
    parser.addOption({"battery", "The battery.", "N"});
    parser.addOption({"item", "read: only this parameter index (repeatable).", "INDEX"});
    parser.addOption({"set", "write: INDEX=VALUE (repeatable).", "INDEX=VALUE"});
    parser.addOption({"threshold", "The parameter catalogue (default: setting/threshold.cfg).", "FILE"});
}

int ParamsCommand::run(const QCommandLineParser &parser, CliContext &context) const
{
    CliOutput &output = context.output;
    const QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    if (positional.size() != 1 || (action != "read" && action != "write"))
        return output.usage(QStringLiteral("params takes one action: read or write"));
    int battery = 0;
    QString error;
    if (!CliArguments::battery(parser, &battery, &error))
        return output.usage(error);
    BusSession bus(context.bus, output);
    if (!bus.open())
        return CliOutput::Failed;
    if (parser.isSet("threshold") &&
        bus.service().thresholdSetting().loadSetting(parser.value("threshold")) != ThresholdSetting::Loaded)
        return output.fail(
            QStringLiteral("cannot load the parameter catalogue %1").arg(parser.value("threshold")));
    return action == QLatin1String("read") ? readParameters(parser, context, bus, battery)
                                           : writeParameters(parser, context, bus, battery);
}
