/*
 * Entry point of the command-line tool. main handles the bare, help and version calls itself, then
 * matches the first argument to one of the registered command objects. runCommand builds a fresh
 * parser with the shared --help and --json options, the bus options when the command uses the bus,
 * and the command's own options. It then passes a CliContext holding the output, bus settings and
 * JSON flag to the command's run. Exit codes follow the EXIT STATUS text: 0 done, 1 failed, 2 bad
 * usage.
 */
#include "CliCommand.h"
#include "DbcCommand.h"
#include "HistoryCommand.h"
#include "Interrupt.h"
#include "ParamsCommand.h"
#include "ProvisionCommand.h"
#include "RecordCommand.h"
#include "ScanCommand.h"
#include "TraceCommand.h"
#include "UpgradeCommand.h"
#include "WatchCommand.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <memory>
#include <vector>

namespace {

// This order is the order of the COMMANDS list in the help overview.
std::vector<std::unique_ptr<CliCommand>> commands()
{
    std::vector<std::unique_ptr<CliCommand>> list;
    list.emplace_back(new ScanCommand);
    list.emplace_back(new WatchCommand);
    list.emplace_back(new ParamsCommand);
    list.emplace_back(new ProvisionCommand);
    list.emplace_back(new HistoryCommand);
    list.emplace_back(new RecordCommand);
    list.emplace_back(new UpgradeCommand);
    list.emplace_back(new TraceCommand);
    list.emplace_back(new DbcCommand);
    return list;
}

const char *const ExitStatus = "EXIT STATUS\n"
                               "  0  the job is done\n"
                               "  1  the job failed; stderr says which battery, which item and why\n"
                               "  2  bad usage: an unknown option, a missing or malformed value\n";

QString overview(const std::vector<std::unique_ptr<CliCommand>> &list)
{
    QString text =
        QStringLiteral("NAME\n  orvalix-cli - battery jobs without a window\n\n"
                       "SYNOPSIS\n  orvalix-cli COMMAND [OPTIONS]\n  orvalix-cli COMMAND --help\n\n"
                       "COMMANDS\n");
    for (const auto &command : list)
        text += QStringLiteral("  %1\n").arg(command->synopsis());
    text += QStringLiteral("\nResults go to stdout, messages and progress to stderr; --json prints every "
                           "result as JSON. Ctrl-C ends a job between two requests.\n\n") +
            QString::fromLatin1(ExitStatus);
    return text;
}

QString manPage(const CliCommand &command, const QCommandLineParser &parser)
{
    QString options = parser.helpText();
    // Keeps the help text from its "Options:" heading onward, dropping the parser's own usage line
    // so that the SYNOPSIS above stands alone.
    options = options.mid(options.indexOf(QLatin1String("Options:")));
    return QStringLiteral("NAME\n  orvalix-cli %1\n\nSYNOPSIS\n  orvalix-cli %2\n\nDESCRIPTION\n%3\n\n%4\n%5")
        .arg(command.name(), command.synopsis(), command.description(), options,
             QString::fromLatin1(ExitStatus));
}

int runCommand(const CliCommand &command, QStringList arguments)
{
    CliOutput output(command.name());
    QCommandLineParser parser;
    // Single-dash words such as -json are read as long options, not as bundled single letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({"help", "This text."});
    parser.addOption({"json", "Print the result as JSON."});
    if (command.usesBus())
        BusOptions::addTo(parser);
    command.addOptions(parser);
    // QCommandLineParser::parse skips its first element as the program name, so one is prepended.
    arguments.prepend(QStringLiteral("orvalix-cli ") + command.name());
    if (!parser.parse(arguments))
        return output.usage(parser.errorText());
    // Help is answered before the bus options are read, so --help works even when the bus settings
    // would be rejected.
    if (parser.isSet("help")) {
        output.out() << manPage(command, parser);
        return CliOutput::Success;
    }
    CliContext context{output, BusOptions(), parser.isSet("json")};
    QString error;
    if (command.usesBus() && !context.bus.read(parser, &error))
        return output.usage(error);
    return command.run(parser, context);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvalix-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVALIX_VERSION));
    // The adapter libraries' notes would mix with the results a script
    // reads; their warnings (a bus that cannot be reached) still show.
    QLoggingCategory::setFilterRules(QStringLiteral("orvalix.*.debug=false\norvalix.*.info=false"));
    Interrupt::install();

    const auto list = commands();
    QStringList arguments = QCoreApplication::arguments().mid(1);
    CliOutput output(QStringLiteral("help"));
    // A bare call prints the overview on stderr and exits with bad usage; asking for help prints
    // it on stdout and succeeds.
    if (arguments.isEmpty() || arguments.first() == "--help" || arguments.first() == "help") {
        (arguments.isEmpty() ? output.err() : output.out()) << overview(list);
        return arguments.isEmpty() ? CliOutput::BadUsage : CliOutput::Success;
    }
    if (arguments.first() == "--version" || arguments.first() == "-v") {
        output.out() << "orvalix-cli " << QCoreApplication::applicationVersion() << Qt::endl;
        return CliOutput::Success;
    }
    // takeFirst leaves only the command's own arguments for runCommand.
    const QString name = arguments.takeFirst();
    for (const auto &command : list)
        if (command->name() == name)
            return runCommand(*command, arguments);
    output.err() << "orvalix-cli: unknown command \"" << name << "\"\nTry 'orvalix-cli --help'." << Qt::endl;
    return CliOutput::BadUsage;
}
