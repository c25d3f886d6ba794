#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace Logging {

enum Level
{
    TraceLevel = 0,
    DebugLevel = 1,
    InfoLevel = 2,
    WarnLevel = 3,
    ErrorLevel = 4,
    FatalLevel = 5,
    OffLevel = 6,
};

// Five-character tag of a level; values above Off are tagged as Info.
QString levelTag(int level);

// One finished log line: what the caller wrote, when (UTC), how severe,
// and the text every destination receives.
struct LogMessage
{
    LogMessage() = default;
    LogMessage(const QString &message, const QDateTime &timeUtc, int level);

    QString message;
    QDateTime time;
    int level = InfoLevel;
    QString formatted;
};

// Makes LogMessage usable in queued signals under both its names.
void registerLogMessageType();

} // namespace Logging

Q_DECLARE_METATYPE(Logging::LogMessage)
