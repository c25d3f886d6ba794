/*
 * Implements the process-wide logger as one heap instance whose single mutex guards the
 * destination list, so adds, removals, type lookups and writes from any thread are serialised and
 * each line reaches every destination before the next line starts.
 */
#include "logging/Logger.h"

#include <QMutexLocker>

namespace Logging {

Logger &Logger::instance()
{
    // Never destroyed: worker threads may still log while the process exits.
    static Logger *const logger = [] {
        // Registering here lets LogMessage cross queued connections before any destination exists.
        registerLogMessageType();
        return new Logger;
    }();
    return *logger;
}

void Logger::addDestination(const DestinationPtr &destination)
{
    // A null destination is dropped here, so write never calls through one.
    if (!destination)
        return;
    QMutexLocker lock(&mMutex);
    mDestinations.append(destination);
}

void Logger::removeDestination(const DestinationPtr &destination)
{
    QMutexLocker lock(&mMutex);
    mDestinations.removeOne(destination);
}

bool Logger::hasDestinationType(const QString &type) const
{
    QMutexLocker lock(&mMutex);
    for (const DestinationPtr &destination : mDestinations) {
        if (destination->type() == type)
            return true;
    }
    return false;
}

void Logger::write(const LogMessage &message)
{
    QMutexLocker lock(&mMutex);
    for (const DestinationPtr &destination : qAsConst(mDestinations))
        destination->write(message);
}

} // namespace Logging
