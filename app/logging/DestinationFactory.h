/*
 * Offers one static builder per destination kind, each returning a DestinationPtr; the
 * forward-declared QObject is enough for the receiver-and-member overload.
 */
#pragma once

#include "logging/FunctorDestination.h"

class QObject;

namespace Logging {

// Builds the destinations the logger can hold.
class DestinationFactory
{
public:
    static DestinationPtr makeFileDestination(const QString &filePath, bool rotate, qint64 maxSizeBytes,
                                              int backupCount);
    static DestinationPtr makeDebugOutputDestination();
    static DestinationPtr makeFunctorDestination(FunctorDestination::Function function);
    // member is a SLOT() or SIGNAL() string whose arguments must fit logMessageReady(LogMessage).
    static DestinationPtr makeFunctorDestination(QObject *receiver, const char *member);
    static DestinationPtr makeNetworkDestination(quint16 port);
};

} // namespace Logging
