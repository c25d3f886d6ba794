/*
 * Forwards each line to a stored function, if one was given, and to a signal that the receiver
 * overload connects, queued, to the receiver's member.
 */
#include "logging/FunctorDestination.h"

namespace Logging {

FunctorDestination::FunctorDestination(Function function) : mFunction(std::move(function)) {}

FunctorDestination::FunctorDestination(QObject *receiver, const char *member)
{
    connect(this, SIGNAL(logMessageReady(LogMessage)), receiver, member, Qt::QueuedConnection);
}

void FunctorDestination::write(const LogMessage &message)
{
    if (mFunction)
        mFunction(message);
    if (message.level > TraceLevel)
        emit logMessageReady(message);
}

} // namespace Logging
