#pragma once

#include "CliCommand.h"

// Logs every frame on the bus in the candump log format.
class TraceCommand : public CliCommand
{
public:
    QString name() const override { return QStringLiteral("trace"); }
    QString synopsis() const override
    {
        return QStringLiteral("trace --output FILE [--duration S] [--json]");
    }
    QString description() const override;
    void addOptions(QCommandLineParser &parser) const override;
    int run(const QCommandLineParser &parser, CliContext &context) const override;
};
