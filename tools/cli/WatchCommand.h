/*
 * Declares the watch command, which prints decoded broadcast values as they arrive, narrowed by
 * battery and signal and bounded by an optional duration.
 */
#pragma once

#include "CliCommand.h"

// Prints decoded broadcast values as they arrive.
class WatchCommand : public CliCommand
{
public:
    QString name() const override { return QStringLiteral("watch"); }
    QString synopsis() const override
    {
        return QStringLiteral("watch [--battery N...] [--signal NAME...] [--format table|csv|jsonl] "
                              "[--duration S]");
    }
    QString description() const override;
    void addOptions(QCommandLineParser &parser) const override;
    int run(const QCommandLineParser &parser, CliContext &context) const override;
};
