/*
 * Fills a QString through QDebug and, on destruction, hands it to the logger stamped with the
 * current UTC time.
 */
#include "logging/LogLine.h"

#include "logging/Logger.h"

namespace Logging {

LogLine::LogLine(int level) : mLevel(level), mDebug(&mBuffer) {}

LogLine::~LogLine()
{
    Logger::instance().write(LogMessage(mBuffer, QDateTime::currentDateTimeUtc(), mLevel));
}

} // namespace Logging
