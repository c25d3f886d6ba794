/*
 * Sends each formatted log line, then a separate newline, to the platform's debug output.
 */
#include "logging/DebugOutputDestination.h"

#include "platform/DebugOutput.h"

namespace Logging {

void DebugOutputDestination::write(const LogMessage &message)
{
    Platform::writeDebugOutput(message.formatted);
    Platform::writeDebugOutput(QStringLiteral("\n"));
}

} // namespace Logging
