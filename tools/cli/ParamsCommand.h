#pragma once

#include "CliCommand.h"

// Reads and writes the batteries' threshold parameters, one by one or as
// a profile.
class ParamsCommand : public CliCommand
{
public:
    QString name() const override { return QStringLiteral("params"); }
    QString synopsis() const override
    {
        return QStringLiteral("params read|write|save|apply|verify [--battery N...|--all] [--item INDEX...] "
                              "[--set INDEX=VALUE...] [--profile FILE]");
    }
    QString description() const override;
    void addOptions(QCommandLineParser &parser) const override;
    int run(const QCommandLineParser &parser, CliContext &context) const override;
};
