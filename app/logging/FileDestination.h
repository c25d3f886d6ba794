#pragma once

#include "logging/Destination.h"
#include "logging/RotationStrategy.h"

#include <QFile>
#include <QTextStream>
#include <memory>

namespace Logging {

// Writes each line to a UTF-8 text file, rotating it as the strategy says.
class FileDestination : public Destination
{
public:
    FileDestination(const QString &filePath, std::unique_ptr<RotationStrategy> rotation);

    void write(const LogMessage &message) override;
    bool isValid() override { return mFile.isOpen(); }
    QString type() const override { return QStringLiteral("file"); }

private:
    bool openFile();

    QFile mFile;
    QTextStream mStream;
    std::unique_ptr<RotationStrategy> mRotation;
};

} // namespace Logging
