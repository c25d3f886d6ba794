#pragma once

#include "logging/Destination.h"

#include <QMutex>
#include <QVector>
#include <atomic>

namespace Logging {

// The process-wide logger: filters by level and hands every kept line to
// each destination in the order they were added.
class Logger
{
public:
    static Logger &instance();

    void setLevel(int level) { mLevel.store(level, std::memory_order_relaxed); }
    int level() const { return mLevel.load(std::memory_order_relaxed); }

    void addDestination(const DestinationPtr &destination);
    void removeDestination(const DestinationPtr &destination);
    bool hasDestinationType(const QString &type) const;
    void write(const LogMessage &message);

private:
    Logger() = default;

    mutable QMutex mMutex;
    std::atomic<int> mLevel{InfoLevel};
    QVector<DestinationPtr> mDestinations;
};

} // namespace Logging
