#pragma once

#include "CliCommand.h"

// Lists the batteries on the bus with their live values and what they
// say about themselves.
class ScanCommand : public CliCommand
{
public:
    QString name() const override { return QStringLiteral("scan"); }
    QString synopsis() const override { return QStringLiteral("scan [--listen S] [--json]"); }
    QString description() const override;
    void addOptions(QCommandLineParser &parser) const override;
    int run(const QCommandLineParser &parser, CliContext &context) const override;
};
