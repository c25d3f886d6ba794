/*
 * Tracks the log's size as its real size at each begin plus the UTF-8 bytes of every line
 * accounted, and on rotation shifts the numbered backups up one slot before renaming the log to
 * the first. File operations go through virtual methods, so a subclass can replace them.
 */
#include "logging/SizeRotationStrategy.h"

#include <QFile>
#include <iostream>

namespace Logging {

void SizeRotationStrategy::beginFile(const QFile &file)
{
    mFileName = file.fileName();
    // Taking the real size lets an appended file count what it already holds.
    mCurrentSize = file.size();
}

void SizeRotationStrategy::accountMessage(const QString &formatted)
{
    mCurrentSize += formatted.toUtf8().size();
}

bool SizeRotationStrategy::needsRotation() const
{
    // With the default maximum of 0, every accounted line asks for rotation.
    return mCurrentSize > mMaxSize;
}

void SizeRotationStrategy::setBackupCount(int count)
{
    // Counts outside 0..10 are clamped: 15 becomes 10 and -1 becomes 0.
    mBackupCount = qBound(0, count, MaxBackups);
}

QString SizeRotationStrategy::backupName(int number) const
{
    return mFileName + QStringLiteral(".%1").arg(number);
}

void SizeRotationStrategy::rotate()
{
    if (mBackupCount == 0) {
        if (!removeFile(mFileName))
            std::cerr << "Log: backup delete failed " << qPrintable(mFileName) << std::endl;
        return;
    }

    // The highest backup that can move up one place; the last slot is
    // overwritten, so at most mBackupCount backups remain.
    int lastToMove = 0;
    // With three backups and F.1 to F.3 present, lastToMove ends at 2, so F.2 overwrites F.3 and
    // F.1 moves to F.2; if F.2 is missing, only F.1 moves.
    for (int i = 1; i <= mBackupCount && fileExists(backupName(i)); ++i)
        lastToMove = qMin(i, mBackupCount - 1);

    for (int i = lastToMove; i >= 1; --i) {
        const QString from = backupName(i);
        const QString to = backupName(i + 1);
        // QFile::rename does not overwrite an existing file, so the target is removed first.
        removeFile(to);
        if (!renameFile(from, to)) {
            std::cerr << "Log: could not rename backup " << qPrintable(from) << " to " << qPrintable(to)
                      << std::endl;
        }
    }

    const QString first = backupName(1);
    // Only left when nothing moved, for example when the shift failed.
    if (fileExists(first))
        removeFile(first);
    if (!renameFile(mFileName, first))
        std::cerr << "Log: could not rename log " << qPrintable(mFileName) << " to " << qPrintable(first)
                  << std::endl;
}

bool SizeRotationStrategy::removeFile(const QString &name)
{
    return QFile::remove(name);
}

bool SizeRotationStrategy::fileExists(const QString &name)
{
    return QFile::exists(name);
}

bool SizeRotationStrategy::renameFile(const QString &oldName, const QString &newName)
{
    return QFile::rename(oldName, newName);
}

} // namespace Logging
