#pragma once

#include "logging/Destination.h"

namespace Logging {

// Hands each line to the platform's debugger output (standard error where
// the platform has no debugger channel).
class DebugOutputDestination : public Destination
{
public:
    void write(const LogMessage &message) override;
    bool isValid() override { return true; }
    QString type() const override { return QStringLiteral("console"); }
};

} // namespace Logging
