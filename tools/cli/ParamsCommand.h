#pragma once

#include "CliCommand.h"

// Reads and writes the battery's threshold parameters.
class ParamsCommand : public CliCommand
{
public:
    QString name() const override { return QStringLiteral("params"); }
    QString synopsis() const override
    {
        return QStringLiteral("params read --battery N [--item INDEX...] | "
                              "params write --battery N --set INDEX=VALUE...");
    }
    QString description() const override;
    void addOptions(QCommandLineParser &parser) const override;
    int run(const QCommandLineParser &parser, CliContext &context) const override;
};
