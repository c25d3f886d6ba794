#pragma once

#include <QDebug>
#include <QString>

namespace Logging {

// Collects one log line through QDebug (a blank after each item, QString
// items quoted) and hands it to the logger when it goes out of scope.
class LogLine
{
public:
    explicit LogLine(int level);
    ~LogLine();
    LogLine(const LogLine &) = delete;
    LogLine &operator=(const LogLine &) = delete;

    QDebug &stream() { return mDebug; }

private:
    int mLevel;
    QString mBuffer;
    QDebug mDebug;
};

} // namespace Logging
