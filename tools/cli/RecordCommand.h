#pragma once

#include "CliCommand.h"

// Records the live values of batteries to CSV, as the real-time
// recording page does.
class RecordCommand : public CliCommand
{
public:
    QString name() const override { return QStringLiteral("record"); }
    QString synopsis() const override
    {
        return QStringLiteral("record --battery N... --csv FILE [--duration S]");
    }
    QString description() const override;
    void addOptions(QCommandLineParser &parser) const override;
    int run(const QCommandLineParser &parser, CliContext &context) const override;
};
