#pragma once

#include "logging/RotationStrategy.h"

namespace Logging {

// Keeps the log below a size by moving it to F.1, F.1 to F.2, ... and
// dropping the oldest of at most ten backups.
class SizeRotationStrategy : public RotationStrategy
{
public:
    static constexpr int MaxBackups = 10;

    void beginFile(const QFile &file) override;
    void accountMessage(const QString &formatted) override;
    bool needsRotation() const override;
    void rotate() override;
    QIODevice::OpenModeFlag openModeFlag() const override { return QIODevice::Append; }

    virtual bool removeFile(const QString &name);
    virtual bool fileExists(const QString &name);
    virtual bool renameFile(const QString &oldName, const QString &newName);

    void setMaximumSizeInBytes(qint64 size) { mMaxSize = size; }
    void setBackupCount(int count);
    int backupCount() const { return mBackupCount; }

private:
    QString backupName(int number) const;

    QString mFileName;
    qint64 mCurrentSize = 0;
    qint64 mMaxSize = 0;
    int mBackupCount = 0;
};

} // namespace Logging
