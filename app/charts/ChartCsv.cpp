/*
 * Builds the chart CSV. Each curve's samples in the range are found by binary search on its ring.
 * All their times are merged into one sorted list with no duplicates, and each row is then filled
 * by a cursor per curve that moves forward only.
 */
#include "charts/ChartCsv.h"

#include "charts/SampleRing.h"
#include "history/CsvFile.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

const QString ChartCsv::TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

QStringList ChartCsv::header(const QVector<Column> &columns)
{
    QStringList fields{QStringLiteral("Time")};
    for (const Column &column : columns)
        fields << column.title;
    return fields;
}

QVector<QStringList> ChartCsv::rows(const QVector<Column> &columns, qint64 fromMs, qint64 toMs)
{
    // Each curve's samples in range, walked side by side in time order.
    QVector<int> next;
    QVector<int> end;
    QVector<qint64> times;
    for (const Column &column : columns) {
        // The range [lowerBound(from), upperBound(to)) includes samples at exactly fromMs and
        // exactly toMs.
        next << column.ring->lowerBound(fromMs);
        end << column.ring->upperBound(toMs);
        for (int i = next.last(); i < end.last(); ++i)
            times << column.ring->at(i).timeMs;
    }
    // Sorting and removing duplicates gives one row per distinct moment across all curves.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    QVector<QStringList> table;
    table.reserve(times.size());
    for (const qint64 time : times) {
        QStringList row{QDateTime::fromMSecsSinceEpoch(time).toString(TimeFormat)};
        for (int c = 0; c < columns.size(); ++c) {
            QString cell;
            // Several samples at one moment: the last one stands.
            while (next[c] < end[c] && columns[c].ring->at(next[c]).timeMs == time) {
                const ChartSample &sample = columns[c].ring->at(next[c]++);
                // A gap that comes after a value at the same moment empties the cell again.
                cell = sample.isGap() ? QString() : QString::number(sample.value, 'f', columns[c].decimals);
            }
            row << cell;
        }
        table << row;
    }
    return table;
}

int ChartCsv::write(const QString &path, const QVector<Column> &columns, qint64 fromMs, qint64 toMs)
{
    const QVector<QStringList> table = rows(columns, fromMs, toMs);
    // The whole table is built in memory before CsvFile writes it.
    return CsvFile::writeTable(path, header(columns), table.size(), [&table](int row) { return table[row]; });
}
