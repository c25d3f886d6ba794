#include "BenchmarkSupport.h"

#include <QFile>
#include <QList>
#include <QProcess>

#include <sys/resource.h>
#include <unistd.h>

namespace BenchmarkSupport {

double ownCpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime from /proc/PID/stat.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

void spin(int ms)
{
    spin(ms, [] { return false; });
}

bool waitForLine(QProcess &process, const QByteArray &line, int timeoutMs)
{
    bool seen = false;
    spin(timeoutMs, [&] {
        while (!seen && process.canReadLine())
            seen = process.readLine().trimmed() == line;
        return seen;
    });
    return seen;
}

double settledCpuSeconds(qint64 pid)
{
    double last = processCpuSeconds(pid);
    for (int i = 0; i < 50; ++i) {
        spin(200);
        const double now = processCpuSeconds(pid);
        if (now == last)
            break;
        last = now;
    }
    return last;
}

} // namespace BenchmarkSupport
