#pragma once

#include "logging/Destination.h"
#include "logging/RotationStrategy.h"

#include <QFile>
#include <memory>

namespace Logging {

// Writes each line to a UTF-8 text file, rotating it as the strategy says.
// A line that cannot be written (a full disk) is counted; the first line
// that can be written again reports the loss once on the standard error.
class FileDestination : public Destination
{
public:
    FileDestination(const QString &filePath, std::unique_ptr<RotationStrategy> rotation);

    void write(const LogMessage &message) override;
    bool isValid() override { return mFile.isOpen(); }
    QString type() const override { return QStringLiteral("file"); }

private:
    bool openFile(QIODevice::OpenModeFlag mode);
    void rotateFile();
    void writeLine(const QByteArray &line);
    void noteWriteFailure();
    void noteRecovery();

    QFile mFile;
    std::unique_ptr<RotationStrategy> mRotation;
    qint64 mLostLines = 0;
    // A line was cut short by a failed write: the next one starts afresh.
    bool mLineCutShort = false;
};

} // namespace Logging
