/*
 * Checks MinMaxDecimator::decimate against a column-by-column reference worked out from the
 * samples themselves. The helpers build a SampleRing from a series of doubles, one sample per
 * second from Start, and turn each NaN into a gap marker. The data-driven test splits the visible
 * range into the same pixel columns and requires each column's lowest and highest sample among the
 * returned points. It also caps the point count and requires times that never go backwards. Two
 * further tests cover how a run of NaNs is drawn and which samples just outside the range come
 * back.
 */
#include "charts/MinMaxDecimator.h"
#include "charts/SampleRing.h"

#include <QtTest>

#include <cmath>

// Every pixel column of a drawn curve must show the lowest and the highest
// sample that falls into it, whatever the zoom.
namespace {
// Time of sample 0 in milliseconds; sample i is placed at Start + i * StepMs.
const qint64 Start = 1'700'000'000'000;
const qint64 StepMs = 1000;

using Series = QVector<double>; // NaN: a gap

// Each index keeps its time slot, so a NaN at index i becomes an appendGap call at the time sample
// i would have had.
SampleRing ringOf(const Series &values)
{
    SampleRing ring(values.size());
    for (int i = 0; i < values.size(); ++i) {
        if (std::isnan(values[i]))
            ring.appendGap(Start + i * StepMs);
        else
            ring.append(Start + i * StepMs, values[i]);
    }
    return ring;
}

Series constant(int count, double value)
{
    return Series(count, value);
}

Series withSpike(int count, int at, double base, double spike)
{
    Series series = constant(count, base);
    series[at] = spike;
    return series;
}

// Because 37 and 101 share no factor, the values run through every integer from -50 to 50 once in
// each 101 samples: i = 0 gives -50, i = 1 gives -13, i = 3 gives -40.
Series sawtooth(int count)
{
    Series series;
    for (int i = 0; i < count; ++i)
        series << double((i * 37) % 101) - 50;
    return series;
}

// Both time and value must match exactly, so the decimator has to return the chosen samples' own
// values, not averages or interpolations.
bool contains(const QVector<QPointF> &points, qint64 timeMs, double value)
{
    for (const QPointF &point : points) {
        if (qint64(point.x()) == timeMs && point.y() == value)
            return true;
    }
    return false;
}
} // namespace

class TestMinMaxDecimator : public QObject
{
    Q_OBJECT

private slots:
    void keepsEveryColumnsExtremes_data()
    {
        QTest::addColumn<Series>("series");
        QTest::addColumn<int>("first"); // visible range in sample numbers
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("width");
        const int day = 86400;
        // 86400 one-second samples make a day; a single raised sample in the middle must still
        // show in one of 800 columns.
        QTest::newRow("one-sample spike in a day")
            << withSpike(day, 43210, 52.0, 60.0) << 0 << day - 1 << 800;
        QTest::newRow("one-sample dip in a day") << withSpike(day, 7, 3.3, -0.5) << 0 << day - 1 << 800;
        // 333 columns do not divide 5000 samples evenly, and the spike sits in the very last
        // column.
        QTest::newRow("spike at the last sample") << withSpike(5000, 4999, 1, 2) << 0 << 4999 << 333;
        QTest::newRow("constant") << constant(10000, 51.2) << 0 << 9999 << 640;
        QTest::newRow("sawtooth, zoomed") << sawtooth(20000) << 5000 << 5599 << 97;
        // With 50 samples over 800 columns most columns are empty and are skipped by the check
        // below.
        QTest::newRow("fewer samples than columns") << sawtooth(50) << 0 << 49 << 800;
        // One column spans the whole range, so only the values 0 and 9 have to appear.
        QTest::newRow("one column") << withSpike(1000, 500, 0, 9) << 0 << 999 << 1;
    }
    void keepsEveryColumnsExtremes()
    {
        QFETCH(Series, series);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, width);
        const SampleRing ring = ringOf(series);
        const qint64 from = Start + first * StepMs;
        const qint64 to = Start + last * StepMs;
        const QVector<QPointF> points = MinMaxDecimator::decimate(ring, from, to, width);

        // The same columns, worked out sample by sample.
        const double columnMs = double(to - from + 1) / width;
        QVector<int> low(width, -1);
        QVector<int> high(width, -1);
        for (int i = first; i <= last; ++i) {
            // Columns are counted from the first visible sample, so a zoomed range such as 5000 to
            // 5599 starts at column 0.
            const int column = int(double(i * StepMs - first * StepMs) / columnMs);
            // The strict comparisons keep the earliest sample among equal values, so for the
            // constant series each column's first sample is the one that must be present.
            if (low[column] < 0 || series[i] < series[low[column]])
                low[column] = i;
            if (high[column] < 0 || series[i] > series[high[column]])
                high[column] = i;
        }
        for (int column = 0; column < width; ++column) {
            if (low[column] < 0)
                continue;
            QVERIFY2(contains(points, Start + low[column] * StepMs, series[low[column]]),
                     qPrintable(QStringLiteral("minimum of column %1").arg(column)));
            QVERIFY2(contains(points, Start + high[column] * StepMs, series[high[column]]),
                     qPrintable(QStringLiteral("maximum of column %1").arg(column)));
        }
        // Four points per column at most, plus a neighbour on each side.
        QVERIFY(points.size() <= 4 * width + 2);
        // Equal times are allowed, since a column's minimum and maximum can be the same sample.
        for (int i = 1; i < points.size(); ++i)
            QVERIFY(points[i - 1].x() <= points[i].x());
    }

    void aGapBreaksTheLine()
    {
        // Samples 1000 to 1099 are NaN, a hundred missing seconds in an otherwise flat line.
        Series series = constant(3000, 10);
        for (int i = 1000; i < 1100; ++i)
            series[i] = std::nan("");
        SampleRing ring(series.size());
        for (int i = 0; i < series.size(); ++i) {
            if (std::isnan(series[i]))
                ring.appendGap(Start + i * StepMs);
            else
                ring.append(Start + i * StepMs, series[i]);
        }
        // One gap marker, however long the battery stayed away.
        QCOMPARE(ring.size(), 3000 - 99);
        // Ten columns of 300 seconds each over the whole ring.
        const QVector<QPointF> points = MinMaxDecimator::decimate(ring, Start, Start + 2999 * StepMs, 10);
        int gaps = 0;
        int gapAt = -1;
        for (int i = 0; i < points.size(); ++i) {
            if (std::isnan(points[i].y())) {
                ++gaps;
                gapAt = i;
            }
        }
        QCOMPARE(gaps, 1);
        // The gap point may be neither the first nor the last point, so real samples flank it on
        // both sides.
        QVERIFY(gapAt > 0 && gapAt < points.size() - 1);
        // The points next to the gap are the last sample before it (999) and the first after it
        // (1100).
        QCOMPARE(points[gapAt - 1].x(), double(Start + 999 * StepMs));
        QCOMPARE(points[gapAt + 1].x(), double(Start + 1100 * StepMs));
    }

    void neighboursBeyondTheRangeReachTheEdges()
    {
        const SampleRing ring = ringOf(sawtooth(100));
        // The range starts and ends half a second past samples 10 and 20, so its neighbours are
        // samples 10 and 21.
        const QVector<QPointF> points =
            MinMaxDecimator::decimate(ring, Start + 10 * StepMs + 500, Start + 20 * StepMs + 500, 4);
        QCOMPARE(points.first().x(), double(Start + 10 * StepMs));
        QCOMPARE(points.last().x(), double(Start + 21 * StepMs));
        // A ring with nothing appended gives no points at all.
        QVERIFY(MinMaxDecimator::decimate(SampleRing(10), Start, Start + 1000, 100).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMinMaxDecimator)
#include "tst_minmaxdecimator.moc"
