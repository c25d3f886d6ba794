/*
 * Formats each log message as its level tag, its local time with milliseconds, and its text, and
 * registers the type for queued signals.
 */
#include "logging/LogMessage.h"

namespace Logging {

QString levelTag(int level)
{
    static const char *const tags[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL", ""};
    // Levels below Trace, such as -1, also get the INFO tag, while OffLevel itself maps to the
    // empty tag.
    if (level < TraceLevel || level > OffLevel)
        return QStringLiteral("INFO ");
    return QString::fromLatin1(tags[level]);
}

LogMessage::LogMessage(const QString &message, const QDateTime &timeUtc, int level)
    : message(message), time(timeUtc), level(level)
{
    const QString localTime = time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
    formatted = QStringLiteral("%1 %2 %3").arg(levelTag(level), localTime, message);
}

void registerLogMessageType()
{
    // Both names are registered because queued string connections name the type either way.
    qRegisterMetaType<LogMessage>("LogMessage");
    qRegisterMetaType<LogMessage>("Logging::LogMessage");
}

} // namespace Logging
