#pragma once

#include <QString>
#include <QVector>

class SampleRing;

// The CSV of a chart's visible range: a "Time" column, then one column per
// curve. There is one row per moment at which any curve has a sample; a
// curve without a sample at that moment, or with a gap, leaves its cell
// empty (no value is carried over from another moment).
class ChartCsv
{
public:
    struct Column
    {
        QString title;
        const SampleRing *ring;
        int decimals;
    };

    static const QString TimeFormat; // "yyyy-MM-dd hh:mm:ss.zzz", local time

    // The header fields, then the rows from fromMs to toMs.
    static QStringList header(const QVector<Column> &columns);
    static QVector<QStringList> rows(const QVector<Column> &columns, qint64 fromMs, qint64 toMs);
    // CsvFile's results: 0 written, -1 not created, -2 not completely written.
    static int write(const QString &path, const QVector<Column> &columns, qint64 fromMs, qint64 toMs);
};
