/*
 * Implements the dbc subcommand: it requires --output, writes the catalogue text from DbcExport to
 * that file or to stdout for -, and then reports what it wrote.
 */
#include "DbcCommand.h"

#include "CliArguments.h"

#include "can/DbcExport.h"

#include <QFile>
#include <QJsonObject>
#include <QSaveFile>

QString DbcCommand::description() const
{
    return QStringLiteral(
        "  Writes the signal catalogue as a CAN database: one message for each of the 26 broadcast frame\n"
        "  kinds of every battery ID 0 to 27, with the program's signal names, bit positions, scales,\n"
        "  offsets, ranges and units, so other CAN tools decode the batteries' broadcasts as the program\n"
        "  does. FILE - writes to stdout. Needs no bus.");
}

void DbcCommand::addOptions(QCommandLineParser &parser) const
{
    parser.addOption({"output", "The DBC file to write (- for stdout).", "FILE"});
}

int DbcCommand::run(const QCommandLineParser &parser, CliContext &context) const
{
    CliOutput &output = context.output;
    QString path;
    QString error;
    if (!CliArguments::required(parser, "output", &path, &error))
        return output.usage(error);
    const QByteArray text = DbcExport::text();
    if (path == QLatin1String("-")) {
        QFile out;
        // For stdout only the database is written, with no JSON or message after it, so the output
        // stays a pure DBC file.
        return out.open(stdout, QIODevice::WriteOnly) && out.write(text) == text.size()
                   ? CliOutput::Success
                   : output.fail(QStringLiteral("cannot write to stdout"));
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file, and only commit replaces the target, so a failed write
    // leaves an existing file unchanged.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return output.fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (context.json)
        output.json(QJsonObject{{"output", path}, {"messages", text.count("\nBO_ ")}});
    else
        output.message(QStringLiteral("wrote %1").arg(path));
    return CliOutput::Success;
}
