// Memory and time of the real-time recording: heap bytes per recorded row,
// what a week of recording (one row every 2 s) costs, beside the same rows
// kept as variants; and how long snapshots and a CSV save take.
//
//     bench_recording [ROWS]

#include "can/AbstractSignalValue.h"
#include "history/RealTimeRecordingTableModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <malloc.h>

namespace {

constexpr double RowsPerWeek = 7 * 24 * 3600 / 2.0;

// Values like a live battery's: doubles with decimals of both signs, and
// temperatures as the catalogue keeps them (unsigned words holding signed
// results) on both sides of 0 °C.
class LiveLikeSignals : public AbstractSignalValue
{
public:
    QVariant value(quint32, int index) const override
    {
        ++mTick;
        if ((index >= 106 && index <= 113) || index == 64 || index == 66)
            return quint32(qint32(mTick % 31) - 20);
        if (index == 1)
            return float(int(mTick % 1001) - 500) / 10.0f;
        if (index >= 114 && index <= 129)
            return 3.3 + (mTick % 97) / 1000.0;
        return 51.2 + (mTick % 1000) / 100.0;
    }
    void OnNewCanFrame(ulong, const QByteArray &, ulong) override {}

private:
    mutable quint64 mTick = 0;
};

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd; // large blocks are mapped apart
}

void report(const char *what, size_t bytes, int rows)
{
    const double perRow = double(bytes) / rows;
    std::printf("%-28s %8.1f bytes/row   week (%.0f rows): %7.1f MB\n", what, perRow, RowsPerWeek,
                perRow * RowsPerWeek / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    LiveLikeSignals values;

    const size_t before = heapInUse();
    RealTimeRecordingTableModel model(&values);
    model.OnStartRecording(1);
    model.OnStopRecording();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rows; ++i)
        QMetaObject::invokeMethod(&model, "OnTimerTimeout");
    const qint64 snapshotMs = clock.elapsed();
    report("compact rows (the model)", heapInUse() - before, rows);

    // The same rows as 66 variants each, the plain way to keep them.
    const size_t beforeVariants = heapInUse();
    {
        QVector<QVector<QVariant>> variantRows;
        for (int i = 0; i < rows; ++i) {
            QVector<QVariant> row;
            row.reserve(RealTimeRecordingTableModel::ColumnCount);
            row << QDate::currentDate() << QTime::currentTime() << 1u;
            for (int column = RealTimeRecordingTableModel::FirstSignalColumn;
                 column < RealTimeRecordingTableModel::ColumnCount; ++column)
                row << values.value(1, RealTimeRecordingTableModel::signalOfColumn(column));
            variantRows << row;
        }
        report("rows of variants", heapInUse() - beforeVariants, rows);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("recording.csv");
    clock.restart();
    model.OnSaveRecordingData(path);
    const qint64 saveMs = clock.elapsed();
    std::printf("%d snapshots: %lld ms (%.2f us each); CSV save: %lld ms, %.1f MB (%.0f rows/s)\n", rows,
                static_cast<long long>(snapshotMs), 1000.0 * snapshotMs / rows,
                static_cast<long long>(saveMs), QFile(path).size() / 1e6,
                saveMs > 0 ? 1000.0 * rows / saveMs : 0.0);
    return 0;
}
