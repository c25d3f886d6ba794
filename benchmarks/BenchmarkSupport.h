#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstddef>

class QByteArray;
class QProcess;
class QString;

// Measuring aids shared by the benchmarks (Linux: CPU times from the
// kernel's accounting).
namespace BenchmarkSupport {

// The reference receiver every bus benchmark runs beside.
constexpr const char *kCanBusUtil = "/usr/lib/qt5/bin/canbusutil";

// User + system CPU seconds of this process.
double ownCpuSeconds();
// User + system CPU seconds of another process, -1 if it cannot be read.
double processCpuSeconds(qint64 pid);

// Keeps this thread's event loop running for ms, or until done says so;
// looks at done every 100 ms, so the harness itself adds few wake-ups.
template <typename Done> void spin(int ms, Done done)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (clock.elapsed() >= ms || done())
            loop.quit();
    });
    check.start(100);
    if (!done())
        loop.exec();
}
void spin(int ms);
// Resident set of this process in KiB, -1 if it cannot be read.
qint64 residentKiB();
// Resident set of this process in MB (the kernel's VmRSS), -1 if it
// cannot be read; with peak, the most it has been (VmHWM).
double residentMegabytes(bool peak = false);
// Bytes the allocator has handed out and not yet taken back: unlike the
// resident set, blind to freed memory the allocator keeps for reuse.
size_t heapInUse();
// Non-empty lines of a file (frames logged by canbusutil), -1 if unreadable.
int lineCount(const QString &path);
// True once the process printed that line, within timeoutMs.
bool waitForLine(QProcess &process, const QByteArray &line, int timeoutMs);
// CPU seconds of a process once it has stopped working on the stream; this
// thread keeps serving its event loop meanwhile.
double settledCpuSeconds(qint64 pid);

// Run time in seconds of one thread (a task of /proc), to the nanosecond:
// the scheduler's own account. The tick-based user and system times above
// are exact for a process in total, but their split over threads that wake
// briefly and often, in step with the clock tick, is not.
double taskRunSeconds(qint64 pid, qint64 tid);
// The sum over the live threads of a process; -1 if it cannot be read.
double runSeconds(qint64 pid);
// runSeconds once the process has stopped working on the stream.
double settledRunSeconds(qint64 pid);

} // namespace BenchmarkSupport
