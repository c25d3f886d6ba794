#pragma once

#include <QIODevice>
#include <QString>

class QFile;

namespace Logging {

// Decides when a log file is full and how it makes room.
class RotationStrategy
{
public:
    virtual ~RotationStrategy();
    virtual void beginFile(const QFile &file) = 0;
    virtual void accountMessage(const QString &formatted) = 0;
    virtual bool needsRotation() const = 0;
    virtual void rotate() = 0;
    virtual QIODevice::OpenModeFlag openModeFlag() const = 0;
};

} // namespace Logging
