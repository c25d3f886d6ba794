/*
 * Records the live values of one or more batteries into a CSV file. Each battery gets a
 * RealTimeRecordingTableModel that is fed from the bus session's shared values and produces rows.
 * A timer moves new rows into the file, and the move runs once more after the wait ends so the
 * last rows are kept. Rows produced while a battery is offline are counted and left out. Any
 * left-out row makes the command exit as failed, even though the file has been committed.
 */
#include "RecordCommand.h"

#include "BusSession.h"
#include "CliArguments.h"
#include "Interrupt.h"

#include "can/SignalValues.h"
#include "history/CsvFile.h"
#include "history/RealTimeRecordingTableModel.h"

#include <QJsonObject>
#include <QTimer>
#include <limits>
#include <memory>
#include <vector>

namespace {

// How often, in milliseconds, new model rows are moved into the file.
constexpr int CopyIntervalMs = 200;

// One battery's recording and how much of it is in the file.
struct Recording
{
    int battery;
    std::unique_ptr<RealTimeRecordingTableModel> model;
    // copied is the index of the next row to handle. It counts written and skipped rows alike, so
    // the rows written equal copied minus skipped.
    int copied = 0;
    int skipped = 0;
    // Keeps the offline message to one per outage.
    bool warned = false;
};

} // namespace

QString RecordCommand::description() const
{
    return QStringLiteral(
        "  Every 2 seconds takes a snapshot of each chosen battery's live values and appends it to FILE\n"
        "  with the columns of the real-time recording page (date, time, device ID, 63 values). Rows of a\n"
        "  battery that has gone offline are left out (and said so), never filled with stale values. Runs\n"
        "  for --duration seconds or until Ctrl-C; the file is complete once the command has ended.\n"
        "  Sends nothing.");
}

void RecordCommand::addOptions(QCommandLineParser &parser) const
{
    parser.addOption({"battery", "A battery to record (repeatable, or a comma-separated list).", "N"});
    parser.addOption({"csv", "The CSV file to write.", "FILE"});
    parser.addOption({"duration", "Stop after this many seconds (default: until Ctrl-C).", "S"});
}

int RecordCommand::run(const QCommandLineParser &parser, CliContext &context) const
{
    CliOutput &output = context.output;
    QList<int> batteries;
    QString path;
    QString error;
    // The default of the largest int, in milliseconds, stands for no time limit.
    int durationMs = std::numeric_limits<int>::max();
    if (!CliArguments::batteries(parser, &batteries, &error) ||
        !CliArguments::required(parser, "csv", &path, &error) ||
        !CliArguments::seconds(parser, "duration", &durationMs, &error))
        return output.usage(error);
    if (batteries.isEmpty())
        return output.usage(QStringLiteral("--battery N is required"));

    BusSession bus(context.bus, output);
    if (!bus.open())
        return CliOutput::Failed;
    // Every battery must be present before the file is opened.
    for (int battery : batteries)
        if (!bus.requireBattery(battery))
            return CliOutput::Failed;
    CsvFile file;
    // The header line goes in first. Any non-zero result from CsvFile counts as a write failure.
    if (file.open(path) != 0 || file.appendLine(RealTimeRecordingTableModel::header()) != 0)
        return output.fail(QStringLiteral("cannot write %1").arg(path));

    std::vector<Recording> recordings;
    for (int battery : batteries) {
        recordings.push_back(
            {battery, std::make_unique<RealTimeRecordingTableModel>(&bus.values()), 0, 0, false});
        recordings.back().model->OnStartRecording(battery);
    }
    bool failed = false;
    const auto copy = [&] {
        for (Recording &recording : recordings) {
            // Online state is sampled once per pass. All rows that built up since the last pass
            // are written or skipped according to that single sample.
            const bool online = bus.isOnline(recording.battery);
            if (!online && !recording.warned)
                output.message(
                    QStringLiteral("battery %1 has gone offline; its rows are left out until it is back")
                        .arg(recording.battery));
            // Reset while the battery is online, so a later outage warns again.
            recording.warned = !online;
            for (; recording.copied < recording.model->rowCount(); ++recording.copied) {
                if (!online)
                    ++recording.skipped;
                else
                    failed |= file.appendLine(recording.model->csvFields(recording.copied)) != 0;
            }
        }
    };
    QTimer copier;
    QObject::connect(&copier, &QTimer::timeout, copy);
    copier.start(CopyIntervalMs);
    BusSession::waitUntil([&] { return failed; }, durationMs);
    // A final pass picks up rows produced after the last timer tick.
    copy();
    if (failed || file.commit() != 0)
        return output.fail(QStringLiteral("cannot write %1").arg(path));
    int rows = 0;
    int skipped = 0;
    for (const Recording &recording : recordings) {
        rows += recording.copied - recording.skipped;
        skipped += recording.skipped;
    }
    if (context.json)
        output.json(QJsonObject{{"csv", path}, {"rows", rows}, {"skipped", skipped}});
    else
        output.out() << rows << " rows written to " << path << "\n";
    // Rows already written remain in the committed file, but any skipped snapshot still gives a
    // failing exit.
    if (skipped > 0)
        return output.fail(QStringLiteral("%1 snapshots left out while batteries were offline").arg(skipped));
    return CliOutput::Success;
}
