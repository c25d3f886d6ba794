/*
 * Declares the dbc subcommand. Its name, synopsis and use of no bus are fixed inline, and its
 * options and job are defined in DbcCommand.cpp.
 */
#pragma once

#include "CliCommand.h"

// Writes the broadcast catalogue as a DBC file.
class DbcCommand : public CliCommand
{
public:
    QString name() const override { return QStringLiteral("dbc"); }
    QString synopsis() const override { return QStringLiteral("dbc --output FILE [--json]"); }
    QString description() const override;
    bool usesBus() const override { return false; }
    void addOptions(QCommandLineParser &parser) const override;
    int run(const QCommandLineParser &parser, CliContext &context) const override;
};
