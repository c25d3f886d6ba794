/*
 * Registers a functor destination with the Logger singleton for the object's lifetime and stores
 * every LogMessage it receives. The constructor adds the destination and the destructor removes
 * it. Every read and clear takes mMutex, because the callback may run on another thread.
 */
#include "LogCapture.h"

#include "logging/DestinationFactory.h"
#include "logging/Logger.h"

LogCapture::LogCapture()
    : mDestination(Logging::DestinationFactory::makeFunctorDestination([this](const Logging::LogMessage &m) {
          QMutexLocker lock(&mMutex);
          mMessages << m;
      }))
{
    Logging::Logger::instance().addDestination(mDestination);
}

LogCapture::~LogCapture()
{
    Logging::Logger::instance().removeDestination(mDestination);
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&mMutex);
    QStringList texts;
    for (const Logging::LogMessage &m : mMessages)
        texts << m.message;
    return texts;
}

QStringList LogCapture::lines(int level) const
{
    QMutexLocker lock(&mMutex);
    QStringList texts;
    for (const Logging::LogMessage &m : mMessages) {
        // The level must match exactly; it is not treated as a minimum.
        if (m.level == level)
            texts << m.message.trimmed();
    }
    return texts;
}

int LogCapture::count() const
{
    QMutexLocker lock(&mMutex);
    return mMessages.size();
}

void LogCapture::clear()
{
    QMutexLocker lock(&mMutex);
    mMessages.clear();
}
