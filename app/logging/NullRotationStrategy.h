#pragma once

#include "logging/RotationStrategy.h"

namespace Logging {

// No size limit; the file starts empty each time it is opened.
class NullRotationStrategy : public RotationStrategy
{
public:
    void beginFile(const QFile &) override {}
    void accountMessage(const QString &) override {}
    bool needsRotation() const override { return false; }
    void rotate() override {}
    QIODevice::OpenModeFlag openModeFlag() const override { return QIODevice::Truncate; }
};

} // namespace Logging
