#include "logging/FileDestination.h"

#include <QDateTime>

#include <cerrno>
#include <iostream>

namespace Logging {

FileDestination::FileDestination(const QString &filePath, std::unique_ptr<RotationStrategy> rotation)
    : mRotation(std::move(rotation))
{
    mFile.setFileName(filePath);
    if (!openFile(mRotation->openModeFlag()))
        std::cerr << "Log: could not open log file " << qPrintable(filePath) << std::endl;
    mRotation->beginFile(mFile);
}

bool FileDestination::openFile(QIODevice::OpenModeFlag mode)
{
    // Unbuffered, so that a failed write fails for its own line and leaves
    // nothing behind to corrupt the lines after it.
    return mFile.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered | mode);
}

void FileDestination::write(const LogMessage &message)
{
    const QByteArray line = message.formatted.toUtf8();
    mRotation->accountMessage(message.formatted);
    if (mRotation->needsRotation())
        rotateFile();
    if (!mFile.isOpen()) {
        ++mLostLines;
        return;
    }
    writeLine(line);
}

void FileDestination::rotateFile()
{
    mFile.close();
    mRotation->rotate();
    if (!openFile(mRotation->openModeFlag()))
        std::cerr << "Log: could not reopen log file " << qPrintable(mFile.fileName()) << std::endl;
    mRotation->beginFile(mFile);
    if (!mFile.isOpen() || !mRotation->needsRotation())
        return;
    // The file could not move to its backups (one held open by a viewer):
    // start it again empty rather than let it grow past its bound and retry
    // the rotation with every line.
    mFile.close();
    std::cerr << "Log: log file " << qPrintable(mFile.fileName())
              << " could not be moved to its backups and starts again empty" << std::endl;
    if (!openFile(QIODevice::Truncate))
        std::cerr << "Log: could not reopen log file " << qPrintable(mFile.fileName()) << std::endl;
    mRotation->beginFile(mFile);
    mLineCutShort = false;
}

void FileDestination::writeLine(const QByteArray &line)
{
    const QByteArray gap = mLostLines > 0 ? gapLine() : QByteArray();
    const QByteArray bytes = (mLineCutShort ? QByteArray("\n") : QByteArray()) + gap + line + '\n';
    const qint64 written = mFile.write(bytes);
    const int writeError = errno;
    if (written == bytes.size()) {
        mLineCutShort = false;
        if (mLostLines > 0)
            noteRecovery();
        return;
    }
    mLineCutShort = mLineCutShort || written > 0;
    // A write cut short leaves the file without an error of its own: the
    // cause is the system's error of the write that stopped it.
    noteWriteFailure(mFile.error() != QFileDevice::NoError ? mFile.errorString()
                                                           : qt_error_string(writeError));
}

void FileDestination::noteWriteFailure(const QString &cause)
{
    if (mLostLines == 0) {
        mLossCause = cause;
        std::cerr << "Log: could not write log file " << qPrintable(mFile.fileName()) << ": "
                  << qPrintable(cause) << std::endl;
    }
    ++mLostLines;
    mFile.unsetError();
}

void FileDestination::noteRecovery()
{
    std::cerr << "Log: " << mLostLines << " lines lost while log file " << qPrintable(mFile.fileName())
              << " could not be written: " << qPrintable(mLossCause) << std::endl;
    mLostLines = 0;
    // Lost lines were counted towards the size; take the real one again.
    mRotation->beginFile(mFile);
}

// The line before may be cut short; this one says what is missing and why.
QByteArray FileDestination::gapLine() const
{
    const QString text = QStringLiteral("Log: %1 lines lost here, the log file could not be written: %2")
                             .arg(mLostLines)
                             .arg(mLossCause);
    return LogMessage(text, QDateTime::currentDateTimeUtc(), WarnLevel).formatted.toUtf8() + '\n';
}

} // namespace Logging
