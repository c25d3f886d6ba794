/*
 * Copies every frame the adapter receives into a candump-format log, written to a file or to
 * stdout, through TraceWriter. The output is opened before the bus, so a path that cannot be
 * written fails without touching the adapter. Decoding is stopped, and each batch from the
 * device's newFrames signal is written and flushed. The trace ends when the duration is over or a
 * write fails. The frame count is then reported.
 */
#include "TraceCommand.h"

#include "BusSession.h"
#include "CliArguments.h"
#include "Interrupt.h"

#include "can/CanDevice.h"
#include "can/CanService.h"
#include "can/TraceWriter.h"

#include <QFile>
#include <QJsonObject>
#include <limits>

QString TraceCommand::description() const
{
    return QStringLiteral(
        "  Writes every frame the adapter receives to FILE as a candump log, one line per frame:\n"
        "  (seconds.microseconds) can0 IDENTIFIER#DATA. The file opens in the CAN tools of the field\n"
        "  (log2asc, canplayer) and replays with orvalix-sim --replay. Sends nothing. Runs for\n"
        "  --duration seconds or until Ctrl-C; FILE - writes to stdout.");
}

void TraceCommand::addOptions(QCommandLineParser &parser) const
{
    parser.addOption({"output", "The log file to write (- for stdout).", "FILE"});
    parser.addOption({"duration", "Stop after this many seconds (default: until Ctrl-C).", "S"});
}

int TraceCommand::run(const QCommandLineParser &parser, CliContext &context) const
{
    CliOutput &output = context.output;
    QString path;
    QString error;
    int durationMs = std::numeric_limits<int>::max();
    if (!CliArguments::required(parser, "output", &path, &error) ||
        !CliArguments::seconds(parser, "duration", &durationMs, &error))
        return output.usage(error);
    // "-" wraps the process's stdout in the QFile. Any other path is created or truncated.
    QFile file(path);
    const bool opened = path == QLatin1String("-") ? file.open(stdout, QIODevice::WriteOnly)
                                                   : file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened)
        return output.fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));

    BusSession bus(context.bus, output);
    if (!bus.open())
        return CliOutput::Failed;
    // Decoding is turned off, and frames reach the writer straight from the device's newFrames
    // signal instead.
    bus.stopDecoding();
    TraceWriter writer(&file);
    bool written = true;
    // Uses the service as the context object, so the connection lives no longer than the service.
    QObject::connect(bus.service().device(), &CanDevice::newFrames, &bus.service(),
                     [&](const CanFrameBatch &frames) {
                         // write runs first, so every batch is still offered to the writer, while
                         // written stays false after the first failure.
                         written = writer.write(frames) && written;
                         // Flushing after each batch keeps the log current while the trace is
                         // still running.
                         file.flush();
                     });
    BusSession::waitUntil([&] { return !written; }, durationMs);
    file.close();
    if (!written)
        return output.fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // With stdout as the output, the frame count goes out through message instead of JSON.
    if (context.json && path != QLatin1String("-")) // stdout holds the log
        output.json(QJsonObject{{"output", path}, {"frames", writer.frameCount()}});
    else
        output.message(QStringLiteral("%1 frames written to %2").arg(writer.frameCount()).arg(path));
    return CliOutput::Success;
}
