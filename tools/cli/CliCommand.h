#pragma once

#include "BusOptions.h"
#include "CliOutput.h"

#include <QCommandLineParser>
#include <QString>

// What a subcommand gets to run with.
struct CliContext
{
    CliOutput &output;
    BusOptions bus;
    bool json = false;
};

// One subcommand: its help text, its own options and its job.
class CliCommand
{
public:
    virtual ~CliCommand() = default;

    virtual QString name() const = 0;
    virtual QString synopsis() const = 0;
    virtual QString description() const = 0;
    // Whether the common adapter options apply.
    virtual bool usesBus() const { return true; }
    virtual void addOptions(QCommandLineParser &parser) const = 0;
    // 0 done, 1 failed, 2 bad usage (CliOutput's codes).
    virtual int run(const QCommandLineParser &parser, CliContext &context) const = 0;
};
