#pragma once

#include "CliCommand.h"

// Flashes a firmware file into a battery over CAN or a serial port.
class UpgradeCommand : public CliCommand
{
public:
    QString name() const override { return QStringLiteral("upgrade"); }
    QString synopsis() const override
    {
        return QStringLiteral("upgrade FILE --battery N | upgrade FILE.bin --serial PORT");
    }
    QString description() const override;
    void addOptions(QCommandLineParser &parser) const override;
    int run(const QCommandLineParser &parser, CliContext &context) const override;
};
