/*
 * Constructs each kind of log destination and returns it as a shared pointer the logger can hold.
 * For a file destination the rotation strategy is chosen here: none when rotation is off,
 * otherwise a size strategy given the bound and the backup count.
 */
#include "logging/DestinationFactory.h"

#include "logging/DebugOutputDestination.h"
#include "logging/FileDestination.h"
#include "logging/NetworkDestination.h"
#include "logging/NullRotationStrategy.h"
#include "logging/SizeRotationStrategy.h"

namespace Logging {

DestinationPtr DestinationFactory::makeFileDestination(const QString &filePath, bool rotate,
                                                       qint64 maxSizeBytes, int backupCount)
{
    // The null strategy opens with Truncate, so without rotation each run starts the file empty.
    if (!rotate)
        return std::make_shared<FileDestination>(filePath, std::make_unique<NullRotationStrategy>());
    auto strategy = std::make_unique<SizeRotationStrategy>();
    strategy->setMaximumSizeInBytes(maxSizeBytes);
    // The strategy clamps the count to 0..10; with 0 a full log is deleted, not kept as a backup.
    strategy->setBackupCount(backupCount);
    return std::make_shared<FileDestination>(filePath, std::move(strategy));
}

DestinationPtr DestinationFactory::makeDebugOutputDestination()
{
    return std::make_shared<DebugOutputDestination>();
}

DestinationPtr DestinationFactory::makeFunctorDestination(FunctorDestination::Function function)
{
    return std::make_shared<FunctorDestination>(std::move(function));
}

DestinationPtr DestinationFactory::makeFunctorDestination(QObject *receiver, const char *member)
{
    // The member is connected through a queued connection, so it runs in the receiver's thread.
    return std::make_shared<FunctorDestination>(receiver, member);
}

DestinationPtr DestinationFactory::makeNetworkDestination(quint16 port)
{
    return std::make_shared<NetworkDestination>(port);
}

} // namespace Logging
