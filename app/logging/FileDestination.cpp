#include "logging/FileDestination.h"

#include <iostream>

namespace Logging {

FileDestination::FileDestination(const QString &filePath, std::unique_ptr<RotationStrategy> rotation)
    : mRotation(std::move(rotation))
{
    mFile.setFileName(filePath);
    if (!openFile())
        std::cerr << "Log: could not open log file " << qPrintable(filePath) << std::endl;
    mStream.setDevice(&mFile);
    mStream.setCodec("UTF-8");
    mRotation->beginFile(mFile);
}

bool FileDestination::openFile()
{
    return mFile.open(QIODevice::WriteOnly | QIODevice::Text | mRotation->openModeFlag());
}

void FileDestination::write(const LogMessage &message)
{
    mRotation->accountMessage(message.formatted);
    if (mRotation->needsRotation()) {
        mStream.setDevice(nullptr);
        mFile.close();
        mRotation->rotate();
        if (!openFile())
            std::cerr << "Log: could not reopen log file " << qPrintable(mFile.fileName()) << std::endl;
        mRotation->beginFile(mFile);
        mStream.setDevice(&mFile);
        mStream.setCodec("UTF-8");
    }
    if (!mFile.isOpen())
        return;
    mStream << message.formatted << '\n';
    mStream.flush();
}

} // namespace Logging
