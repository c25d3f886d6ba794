/*
 * Declares the provision command: its name and usage line are written inline here, while its help
 * text, options and run are implemented in ProvisionCommand.cpp.
 */
#pragma once

#include "CliCommand.h"

// Production work on one battery: codes, clock and device ID.
class ProvisionCommand : public CliCommand
{
public:
    QString name() const override { return QStringLiteral("provision"); }
    QString synopsis() const override
    {
        return QStringLiteral("provision --battery N [--new-id M] [--battery-code X] [--model-code Y] "
                              "[--sync-clock]");
    }
    QString description() const override;
    void addOptions(QCommandLineParser &parser) const override;
    int run(const QCommandLineParser &parser, CliContext &context) const override;
};
