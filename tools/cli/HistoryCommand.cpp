/*
 * Runs the history read command. It checks every argument before the bus is opened, then has a
 * HistoryEventModel fetch battery N's events. The model's signals set the counted flag, restart
 * the stall clock and report progress, or store a save error. Once all events have arrived or they
 * stop coming, the model writes the CSV. Only a complete, uninterrupted read may go on to
 * clearEvents. The summary is printed before the exit status is decided, so a partial read still
 * reports its counts.
 */
#include "HistoryCommand.h"

#include "BatteryText.h"
#include "BusSession.h"
#include "CliArguments.h"
#include "Interrupt.h"

#include "can/CanService.h"
#include "history/HistoryEventModel.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <limits>

namespace {

// The transfer has ended when no event came for this long.
constexpr int StallMs = 3000;

} // namespace

QString HistoryCommand::description() const
{
    return QStringLiteral(
        "  Reads the history events stored in battery N, checks each against its CRC and writes them to\n"
        "  FILE with the columns of the history page's CSV export. With --clear (which also needs --yes)\n"
        "  the battery's events are erased afterwards, and only when every event was read and saved.\n"
        "  Exit status 1 when the battery does not answer, an event is lost or damaged, or the file\n"
        "  cannot be written.");
}

void HistoryCommand::addOptions(QCommandLineParser &parser) const
{
    parser.addPositionalArgument("action", "read.");
    parser.addOption({"battery", "The battery.", "N"});
    parser.addOption({"csv", "The CSV file to write.", "FILE"});
    parser.addOption({"clear", "Erase the battery's events after a complete read (needs --yes)."});
    parser.addOption({"yes", "Confirm --clear."});
}

int HistoryCommand::run(const QCommandLineParser &parser, CliContext &context) const
{
    CliOutput &output = context.output;
    int battery = 0;
    QString path;
    QString error;
    if (parser.positionalArguments() != QStringList{"read"})
        return output.usage(QStringLiteral("history takes one action: read"));
    if (!CliArguments::battery(parser, &battery, &error) ||
        !CliArguments::required(parser, "csv", &path, &error))
        return output.usage(error);
    if (parser.isSet("clear") && !parser.isSet("yes"))
        return output.usage(QStringLiteral("--clear erases the battery's events: confirm with --yes"));

    BusSession bus(context.bus, output);
    if (!bus.open() || !bus.requireBattery(battery))
        return CliOutput::Failed;
    HistoryEventModel model(&bus.service());
    bool counted = false;
    QString saveError;
    QElapsedTimer sinceEvent;
    // counted is read right after OnStartRecording returns, so only a newProgressRange emitted
    // before that return shows the battery answered.
    QObject::connect(&model, &HistoryEventModel::newProgressRange, [&](int) { counted = true; });
    QObject::connect(&model, &HistoryEventModel::newProgressValue, [&](int value) {
        // Each received event restarts the stall clock, so the wait below ends StallMs after the
        // last event, not StallMs after the start.
        sinceEvent.restart();
        output.progress(value, model.total(), QStringLiteral("events"));
    });
    QObject::connect(&model, &HistoryEventModel::savingDataError,
                     [&](const QString &text) { saveError = text; });
    sinceEvent.start();
    model.OnStartRecording(battery);
    if (!counted)
        return output.fail(
            QStringLiteral("battery %1 does not tell its event count: no answer within 1 s").arg(battery));
    // The timeout is effectively unbounded; the predicate alone ends the wait, when the expected
    // total has arrived or no event came for more than 3000 ms.
    BusSession::waitUntil([&] { return model.received() >= model.total() || sinceEvent.elapsed() > StallMs; },
                          std::numeric_limits<int>::max());
    const bool complete = model.received() >= model.total();
    // An incomplete transfer is stopped before the save, and the save below runs in both cases.
    if (!complete)
        model.OnStopRecording();
    output.endProgress();
    model.OnSaveRecordingData(path);
    // A failed write arrives here through savingDataError as a non-empty saveError, and the
    // command ends before any clearing.
    if (!saveError.isEmpty())
        return output.fail(saveError);

    bool cleared = false;
    // Clearing needs --clear, every event received and no interrupt so far; an interrupt after a
    // complete read leaves the events on the battery.
    if (parser.isSet("clear") && complete && !Interrupt::requested()) {
        const int result = bus.service().clearEvents(uchar(battery));
        if (result != CanService::Success)
            return output.fail(QStringLiteral("battery %1: events saved, but not cleared: %2")
                                   .arg(battery)
                                   .arg(BatteryText::requestError(result)));
        cleared = true;
    }
    if (context.json)
        output.json(QJsonObject{{"battery", battery},
                                {"events", model.received()},
                                {"expected", model.total()},
                                {"csv", path},
                                {"cleared", cleared}});
    else
        output.out() << model.received() << " of " << model.total() << " events of battery " << battery
                     << " written to " << path << (cleared ? "; the battery's events are cleared" : "")
                     << "\n";
    // An incomplete read fails only after the summary, so the caller still learns the counts; 40
    // of 50 with --clear gives "battery 2: 40 of 50 events arrived intact; not cleared".
    if (!complete)
        return output.fail(
            QStringLiteral("battery %1: %2 of %3 events arrived intact%4%5")
                .arg(battery)
                .arg(model.received())
                .arg(model.total())
                .arg(Interrupt::requested() ? QStringLiteral(" before the interruption") : QString())
                .arg(parser.isSet("clear") ? QStringLiteral("; not cleared") : QString()));
    // A complete read with --clear that did not clear means the interrupt check above skipped
    // clearEvents.
    if (parser.isSet("clear") && !cleared)
        return output.fail(QStringLiteral("interrupted: events saved, not cleared"));
    return CliOutput::Success;
}
