// Runs a full simulated pack through many simulated hours without a bus and
// prints the resident memory and the time spent, to show that a long run
// neither grows nor slows down.
#include "BatteryPack.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int hours = argc > 1 ? QByteArray(argv[1]).toInt() : 24;
    BatteryPack pack(28, 0, 1);
    QTextStream out(stdout);
    QElapsedTimer timer;
    timer.start();
    qint64 frames = 0;
    for (int hour = 1; hour <= hours; ++hour) {
        for (int second = 0; second < 3600; ++second)
            frames += pack.broadcastAll(1000).size();
        // Read out one battery's history each simulated hour.
        QCanBusFrame start(0x18450080u | quint32(hour % 28) << 8, QByteArray::fromHex("0101"));
        pack.handleRequest(start);
        while (pack.battery(hour % 28)->isStreaming())
            frames += pack.takeStreamFrames().size();
        if (hour == 1 || hour % 6 == 0 || hour == hours)
            out << "hour " << hour << ": " << frames << " frames, " << timer.elapsed() << " ms, rss "
                << residentKiB() << " KiB, events of battery 0: " << pack.battery(0)->eventCount()
                << Qt::endl;
    }
    return 0;
}
