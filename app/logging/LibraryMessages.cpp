/*
 * Installs a Qt message handler that copies messages of the "orvalix." categories into the
 * program's log, at a level mapped from Qt's message type, and then passes every message on to the
 * handler that was installed before.
 */
#include "logging/LibraryMessages.h"

#include "logging/Log.h"

#include <QtGlobal>
#include <cstring>

namespace Logging {

namespace {

QtMessageHandler gPrevious = nullptr;

int levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return DebugLevel;
    case QtInfoMsg:
        return InfoLevel;
    case QtWarningMsg:
        return WarnLevel;
    case QtCriticalMsg:
        return ErrorLevel;
    case QtFatalMsg:
        return FatalLevel;
    }
    return InfoLevel;
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *const prefix = "orvalix.";
    if (context.category && std::strncmp(context.category, prefix, std::strlen(prefix)) == 0) {
        const int level = levelOf(type);
        // The same level check as the log macros, so a filtered message is never formatted.
        if (Logger::instance().level() <= level)
            LogLine(level).stream().noquote()
                << QLatin1String(context.category + std::strlen(prefix)) + ":" << message;
    }
    if (gPrevious)
        gPrevious(type, context, message);
}

} // namespace

void LibraryMessages::install()
{
    QtMessageHandler previous = qInstallMessageHandler(handle);
    // Installing twice would make handle its own predecessor and recurse without end; the check
    // keeps the first predecessor.
    if (previous != handle)
        gPrevious = previous;
}

} // namespace Logging
