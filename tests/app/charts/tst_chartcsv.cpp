/*
 * Tests ChartCsv::write, which exports the visible range of several SampleRing curves. It writes
 * one row per distinct sample time, including both ends of the range. Rows end with CRLF, and a
 * cell is left empty where its curve has no sample or a gap. A path that can't be written returns
 * -1.
 */
#include "charts/ChartCsv.h"
#include "charts/SampleRing.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The export of a chart's visible range: a time column and one column per
// curve; a cell stays empty where its curve has no sample or a gap.
class TestChartCsv : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndHeader()
    {
        const qint64 t0 = QDateTime(QDate(2026, 3, 4), QTime(10, 0)).toMSecsSinceEpoch();
        SampleRing voltage(16);
        SampleRing current(16);
        for (int i = 0; i < 6; ++i)
            voltage.append(t0 + i * 1000, 51.2 + i);
        current.append(t0 + 1000, -20.04);
        current.append(t0 + 1500, -20.06);
        // After this gap the current column stays empty at 2 s and 3 s, until the sample at 4 s.
        current.appendGap(t0 + 2000);
        current.append(t0 + 4000, 3);
        // The third value sets the decimals: -20.06 is written -20.1 and 3 is written 3.0.
        const QVector<ChartCsv::Column> columns = {{QStringLiteral("BAT00 Pack voltage (V)"), &voltage, 1},
                                                   {QStringLiteral("BAT02 Pack current (A)"), &current, 1}};

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("chart.csv"));
        // From 1 s to 4 s: the samples outside stay out.
        QCOMPARE(ChartCsv::write(path, columns, t0 + 1000, t0 + 4000), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file ends with CRLF, so the split yields a final empty string.
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(lines, QStringList({
                            "Time,BAT00 Pack voltage (V),BAT02 Pack current (A)",
                            "2026-03-04 10:00:01.000,52.2,-20.0",
                            "2026-03-04 10:00:01.500,,-20.1",
                            "2026-03-04 10:00:02.000,53.2,",
                            "2026-03-04 10:00:03.000,54.2,",
                            "2026-03-04 10:00:04.000,55.2,3.0",
                            "",
                        }));
    }

    void unwritablePathIsReported()
    {
        SampleRing ring(4);
        ring.append(0, 1);
        QCOMPARE(ChartCsv::write(QStringLiteral("/nonexistent/dir/chart.csv"), {{"x", &ring, 0}}, 0, 10), -1);
    }
};

QTEST_GUILESS_MAIN(TestChartCsv)
#include "tst_chartcsv.moc"
