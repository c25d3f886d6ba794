// The real-time recording on disk: a simulated week replayed as fast as the
// snapshots can be taken (rows written per second, the store's bytes per
// row), the heap before and after it (the model must stay flat), the memory
// the recording page's table adds on the week's rows beside a plain table's
// (a header section per row), and SAVE of a week of one battery from the
// file beside the same rows formatted from memory, the way the table used to
// keep them.
//
//     bench_recording [SNAPSHOTS [BATTERIES]]     (default: a week, 28 batteries)

#include "BenchmarkSupport.h"
#include "can/AbstractSignalValue.h"
#include "history/CsvFile.h"
#include "history/RealTimeRecordingTableModel.h"
#include "store/CellCodec.h"
#include "ui/UiWindowedTable.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int SnapshotsPerWeek = 7 * 24 * 3600 / 2;

// Values like live batteries': doubles with decimals of both signs, and
// temperatures as the catalogue keeps them (unsigned words holding signed
// results) on both sides of 0 °C. Every battery online.
class LiveLikeSignals : public AbstractSignalValue
{
public:
    QVariant value(quint32, int index) const override
    {
        ++mTick;
        if (index == StatusSignal)
            return 1u;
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

qint64 folderBytes(const QString &path)
{
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(path).entryInfoList(QDir::Files))
        bytes += file.size();
    return bytes;
}

// The rows of one battery kept in memory and formatted at SAVE, as the
// table did before it read them from its file.
qint64 saveFromMemory(const QVector<QByteArray> &cells, const CellCodec &codec, const QString &path)
{
    const QDateTime now = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    CsvFile::writeTable(path, RealTimeRecordingTableModel::header(), cells.size(), [&](int row) {
        return QStringList{now.date().startOfDay().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                           QVariant(now.time()).toString(), CellCodec::fixed(0, 2)} +
               codec.texts(cells.at(row));
    });
    return clock.elapsed();
}

// The heap and resident memory at one point, to measure what comes after.
struct MemoryMark
{
    size_t heap = BenchmarkSupport::heapInUse();
    double residentMb = BenchmarkSupport::residentMegabytes();
};

// Shows a table on the rows as the recording page does, scrolled to the
// end, and prints the memory it added since the mark (taken before it was
// made): a plain table keeps a header section per row of its model. Both
// figures hold the window's backing store (2.4 MB at 1000 x 600).
void measureView(const char *name, const MemoryMark &mark, QWidget *widget, QTableView *table,
                 QScrollBar *scroll, int rows)
{
    table->setObjectName(QStringLiteral("HistoryDataTable"));
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    widget->resize(1000, 600);
    widget->show();
    QCoreApplication::processEvents();
    scroll->setValue(scroll->maximum());
    QCoreApplication::processEvents();
    std::printf("view: %s on %d rows: side header of %d sections, heap +%.2f MB, resident +%.1f MB\n", name,
                rows, table->verticalHeader()->count(),
                (double(BenchmarkSupport::heapInUse()) - double(mark.heap)) / 1e6,
                BenchmarkSupport::residentMegabytes() - mark.residentMb);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int snapshots = argc > 1 ? QByteArray(argv[1]).toInt() : SnapshotsPerWeek;
    const int batteries = argc > 2 ? QByteArray(argv[2]).toInt() : 28;
    LiveLikeSignals values;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recordings"));

    const size_t before = BenchmarkSupport::heapInUse();
    RealTimeRecordingTableModel model(&values);
    model.setFolder(folder);
    model.setAllBatteries(batteries > 1);
    model.OnStartRecording(0);
    model.OnStopRecording(); // the snapshots below are the replay's, not the timer's
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = BenchmarkSupport::ownCpuSeconds();
    for (int i = 0; i < snapshots; ++i)
        QMetaObject::invokeMethod(&model, "OnTimerTimeout");
    const qint64 replayMs = clock.elapsed();
    const double replayCpu = BenchmarkSupport::ownCpuSeconds() - cpuBefore;
    const qint64 rows = model.store().rowCount();
    const size_t after = BenchmarkSupport::heapInUse();
    const qint64 fileBytes = folderBytes(folder);
    std::printf("replay: %d snapshots x %d batteries = %lld rows in %.1f s: %.0f rows/s "
                "(a week of 28 batteries, %d rows, in %.1f s)\n",
                snapshots, batteries, static_cast<long long>(rows), replayMs / 1000.0,
                replayMs > 0 ? 1000.0 * rows / replayMs : 0.0, SnapshotsPerWeek * 28,
                replayMs > 0 ? double(SnapshotsPerWeek) * 28 * replayMs / rows / 1000.0 : 0.0);
    std::printf("replay CPU: %.1f s, %.0f rows per CPU second\n", replayCpu,
                replayCpu > 0 ? rows / replayCpu : 0.0);
    std::printf("store: %.1f MB, %.1f bytes/row\n", fileBytes / 1e6, double(fileBytes) / rows);
    std::printf("heap: %.2f MB before the model, %.2f MB after the replay (growth %.2f MB)\n", before / 1e6,
                after / 1e6, (double(after) - double(before)) / 1e6);

    // The first table shown pays for the style, fonts and glyphs once.
    for (const char *name : {"the page's windowed table, shown first", "the page's windowed table"}) {
        const MemoryMark mark;
        UiWindowedTable windowed;
        windowed.setModel(&model);
        measureView(name, mark, &windowed, windowed.table(), windowed.scrollBar(), model.rowCount());
    }
    {
        const MemoryMark mark;
        QTableView plain;
        plain.setModel(&model);
        measureView("a plain table, as before", mark, &plain, &plain, plain.verticalScrollBar(),
                    model.rowCount());
    }

    // SAVE of a recording of one battery (a week by default), as recorded
    // before all batteries could be.
    RealTimeRecordingTableModel single(&values);
    single.setFolder(dir.filePath(QStringLiteral("single")));
    single.OnStartRecording(0);
    single.OnStopRecording();
    for (int i = 0; i < snapshots; ++i)
        QMetaObject::invokeMethod(&single, "OnTimerTimeout");
    const int saved = single.rowCount();
    const QString fromFile = dir.filePath(QStringLiteral("fromfile.csv"));
    clock.restart();
    single.OnSaveRecordingData(fromFile);
    const qint64 fileSaveMs = clock.elapsed();

    QVector<QByteArray> cells;
    cells.reserve(saved);
    for (int first = 0; first < saved; first += 4096) {
        for (const RecordingStore::Row &row : single.store().rows(-1, first, 4096))
            cells << row.cells;
    }
    QList<int> decimals;
    for (int column = RealTimeRecordingTableModel::FirstSignalColumn;
         column < RealTimeRecordingTableModel::ColumnCount; ++column)
        decimals << values.decimals().value(RealTimeRecordingTableModel::signalOfColumn(column));
    const qint64 memorySaveMs = saveFromMemory(cells, CellCodec(decimals), dir.filePath("frommemory.csv"));
    std::printf(
        "SAVE of one battery's %d rows (%.1f MB): %.1f s from the file, %.1f s from memory as before\n",
        saved, QFile(fromFile).size() / 1e6, fileSaveMs / 1000.0, memorySaveMs / 1000.0);
    return 0;
}
