/*
 * Reads memory and CPU figures for the benchmarks from Linux: /proc files, getrusage and glibc's
 * mallinfo2, each returning -1 when its source cannot be read. The settled variants poll a
 * process's CPU figure every 200 ms and stop once it stops rising. spin runs this thread's event
 * loop during each wait, so signals and child-process output keep being served.
 */
#include "BenchmarkSupport.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace BenchmarkSupport {

int lineCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Lines that are blank or only whitespace are not counted.
    int lines = 0;
    while (!file.atEnd())
        lines += file.readLine().trimmed().isEmpty() ? 0 : 1;
    return lines;
}

double residentMegabytes(bool peak)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray field = peak ? "VmHWM:" : "VmRSS:";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // uordblks counts bytes in use in the heap arenas, and hblkhd counts bytes in blocks mapped on
    // their own.
    return info.uordblks + info.hblkhd; // large blocks are mapped apart
}

double ownCpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    // For example, 1 s 600000 µs of user time plus 0 s 500000 µs of system time gives 2.1 s.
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
    // The command name in parentheses may hold spaces, so the split starts after the last ')' and
    // its space. There the state is field 0, and utime and stime fall at 11 and 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double taskRunSeconds(qint64 pid, qint64 tid)
{
    QFile stat(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The first number of schedstat is the thread's time on a CPU, in nanoseconds.
    return stat.readAll().split(' ').value(0).toLongLong() / 1e9;
}

double runSeconds(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    if (!tasks.exists())
        return -1;
    double total = 0;
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        total += qMax(0.0, taskRunSeconds(pid, tid.toLongLong()));
    return total;
}

double settledRunSeconds(qint64 pid)
{
    double last = runSeconds(pid);
    // There are at most 50 rounds of 200 ms, about 10 s, so a process that never settles still
    // returns.
    for (int i = 0; i < 50; ++i) {
        spin(200);
        const double now = runSeconds(pid);
        // Below a millisecond in 200 ms: idle polling, not the stream.
        if (now - last < 0.001)
            break;
        last = now;
    }
    return last;
}

void spin(int ms)
{
    spin(ms, [] { return false; });
}

bool waitForLine(QProcess &process, const QByteArray &line, int timeoutMs)
{
    bool seen = false;
    spin(timeoutMs, [&] {
        // Reads only lines already buffered and stops at the first match; anything after it stays
        // unread.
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
        // Tick-based times stay exactly equal once the process is idle, so equality means the
        // stream is done.
        if (now == last)
            break;
        last = now;
    }
    return last;
}

qint64 residentKiB()
{
    const double megabytes = residentMegabytes();
    // The figure is truncated to whole KiB.
    return megabytes < 0 ? -1 : qint64(megabytes * 1024);
}

} // namespace BenchmarkSupport
