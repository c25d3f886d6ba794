#pragma once

// Log statements: LOG_INFO() << "Class::method: text." << value;
// The line is only built when the logger's level admits it.

#include "logging/LogLine.h"
#include "logging/Logger.h"

#define ORVALIX_LOG(lvl)                                                                                     \
    if (Logging::Logger::instance().level() > (lvl)) {                                                       \
    } else                                                                                                   \
        Logging::LogLine(lvl).stream()

#define LOG_TRACE() ORVALIX_LOG(Logging::TraceLevel)
#define LOG_DEBUG() ORVALIX_LOG(Logging::DebugLevel)
#define LOG_INFO() ORVALIX_LOG(Logging::InfoLevel)
#define LOG_WARN() ORVALIX_LOG(Logging::WarnLevel)
#define LOG_ERROR() ORVALIX_LOG(Logging::ErrorLevel)
#define LOG_FATAL() ORVALIX_LOG(Logging::FatalLevel)
