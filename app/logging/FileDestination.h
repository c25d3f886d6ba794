#pragma once

#include "logging/Destination.h"
#include "logging/RotationStrategy.h"

#include <QFile>
#include <memory>

namespace Logging {

// Writes each line to a UTF-8 text file, rotating it as the strategy says.
// A line that cannot be written (a full disk) is counted; when writing works
// again the loss is reported once on the standard error and marked in the
// file by a line of its own, with the count and the cause, where the gap is.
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
    void noteWriteFailure(const QString &cause);
    void noteRecovery();
    QByteArray gapLine() const;

    QFile mFile;
    std::unique_ptr<RotationStrategy> mRotation;
    qint64 mLostLines = 0;
    QString mLossCause; // why the first lost line could not be written
    // A line was cut short by a failed write: the next one starts afresh.
    bool mLineCutShort = false;
};

} // namespace Logging
