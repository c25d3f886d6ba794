#pragma once

#include "logging/Destination.h"

#include <QMutex>
#include <QStringList>

// Collects the log lines written while it exists. Thread-safe: the CAN
// worker thread logs as well.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Every message as written, QDebug's trailing blank included.
    QStringList messages() const;
    // The messages of one level, without the trailing blank.
    QStringList lines(int level) const;
    int count() const;
    void clear();

private:
    mutable QMutex mMutex;
    QList<Logging::LogMessage> mMessages;
    Logging::DestinationPtr mDestination;
};
