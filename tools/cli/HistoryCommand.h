#pragma once

#include "CliCommand.h"

// Reads the event history stored in a battery into a CSV file.
class HistoryCommand : public CliCommand
{
public:
    QString name() const override { return QStringLiteral("history"); }
    QString synopsis() const override
    {
        return QStringLiteral("history read --battery N --csv FILE [--clear --yes]");
    }
    QString description() const override;
    void addOptions(QCommandLineParser &parser) const override;
    int run(const QCommandLineParser &parser, CliContext &context) const override;
};
