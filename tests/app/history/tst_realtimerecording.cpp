/*
 * Checks RealTimeRecordingTableModel, which appends one 66-column row per timer tick while
 * recording: date, time and battery number, then 63 signal values chosen by signalOfColumn and
 * read from StubSignals. Tests start recording for a device, take snapshots by invoking the
 * private OnTimerTimeout slot instead of waiting, and then stop, so each row holds the stub values
 * set just before its snapshot. Each cell is compared with QString::number using the signal's own
 * decimals, and csvFields and saved CSV files must give the same text. Each model writes into a
 * temporary folder given with setFolder, and init clears the stub and the captured log.
 */
#include "LogCapture.h"
#include "StubSignals.h"
#include "history/RealTimeRecordingTableModel.h"
#include "logging/Log.h"

#include <QFont>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace Logging;

namespace {

// Battery number passed to OnStartRecording; it appears in column 2 of every row.
constexpr quint32 Device = 5;

// Reads a cell's display text, the form every comparison here uses.
QString cell(const QAbstractItemModel &model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

} // namespace

class TestRealTimeRecording : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    LogCapture mLog;
    StubSignals mSignals;

    // Takes one snapshot now instead of waiting for the model's timer; QVERIFY fails if the slot
    // cannot be invoked by name.
    static void snapshot(RealTimeRecordingTableModel &model)
    {
        QVERIFY(QMetaObject::invokeMethod(&model, "OnTimerTimeout"));
    }
    QByteArray save(RealTimeRecordingTableModel &model, const QString &name)
    {
        const QString path = mDir.filePath(name);
        model.OnSaveRecordingData(path);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase() { Logger::instance().setLevel(TraceLevel); }
    void init()
    {
        mSignals.clear();
        mLog.clear();
    }

    void headerAndColumnMap()
    {
        RealTimeRecordingTableModel model(&mSignals);
        model.setFolder(mDir.path());
        QCOMPARE(model.columnCount(), 66);
        // The header is static: 3 fixed columns, 16 cell voltages (Volt1 at 13, Volt16 at 28),
        // temperature columns from 29, relays from 41, then alarm flags up to
        // AFECommunicationError at 65.
        const QStringList header = RealTimeRecordingTableModel::header();
        QCOMPARE(header.mid(0, 14),
                 QStringList({"Date", "Time", "SlaveNo", "SumVolt", "Curr", "RemainCapacity", "SOC", "SOH",
                              "DiffVolt", "MaxCellV", "MaxCellVNo.", "MinCellV", "MinCellVNo.", "Volt1"}));
        QCOMPARE(header.at(28), QStringLiteral("Volt16"));
        QCOMPARE(header.mid(29, 17),
                 QStringList({"MaxCellT", "MaxCellTNo.", "MinCellT", "MinCellTNo.", "Temp1", "Temp2", "Temp3",
                              "Temp4", "Temp5", "Temp6", "Temp7", "Temp8", "PrechargeRelay", "ChargeRelay",
                              "DischargeRelay", "PosRelay", "CellOverVolt"}));
        QCOMPARE(header.last(), QStringLiteral("AFECommunicationError"));
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("SumVolt"));
        QCOMPARE(model.headerData(3, Qt::Horizontal, Qt::FontRole).value<QFont>(),
                 QFont("Microsoft YaHei", 10, QFont::Bold));
        QCOMPARE(model.headerData(0, Qt::Vertical).toInt(), 1);
        QVERIFY(!model.headerData(0, Qt::Vertical, Qt::FontRole).isValid());

        // Each column shows its own signal: value = signal number, 0-padded by decimals.
        const QList<int> expected = {0,   1,   63,  2,   3,   73,  69,  70,  71,  72,  114, 115, 116,
                                     117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129,
                                     64,  65,  66,  67,  106, 107, 108, 109, 110, 111, 112, 113, 60,
                                     58,  59,  61,  16,  17,  22,  23,  13,  9,   10,  11,  12,  14,
                                     7,   8,   27,  28,  34,  35,  36,  37,  40,  41,  38};
        for (int column = 3; column < 66; ++column) {
            QCOMPARE(RealTimeRecordingTableModel::signalOfColumn(column), expected.at(column - 3));
            mSignals.set(Device, expected.at(column - 3), expected.at(column - 3));
        }
        model.OnStartRecording(int(Device));
        snapshot(model);
        model.OnStopRecording();
        for (int column = 3; column < 66; ++column) {
            const int signal = expected.at(column - 3);
            QCOMPARE(cell(model, 0, column), QString::number(signal, 'f', mSignals.decimals().at(signal)));
        }
        // Column 2 holds the device number as a number, not text built from decimals.
        QCOMPARE(model.data(model.index(0, 2)).toUInt(), Device);
        QCOMPARE(model.data(model.index(0, 9), Qt::FontRole).value<QFont>(),
                 QFont("Microsoft YaHei", 10, QFont::Normal));
        // Cells give a regular font but no tooltip.
        QVERIFY(!model.data(model.index(0, 9), Qt::ToolTipRole).isValid());
    }

    // The compact rows must give back exactly the text of the value itself;
    // integer signals hold signed results in unsigned words and read back signed.
    void cellsShowTheValueWithItsDecimals_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("number");
        // A missing or non-numeric value prints as 0 with the signal's decimals.
        QTest::newRow("empty") << QVariant() << 0.0;
        QTest::newRow("text") << QVariant("abc") << 0.0;
        QTest::newRow("negative current") << QVariant(-12.34) << -12.34;
        QTest::newRow("rounds") << QVariant(52.349999) << 52.349999;
        QTest::newRow("negative zero") << QVariant(-0.04) << -0.04;
        QTest::newRow("huge") << QVariant(1.0e15) << 1.0e15;
        QTest::newRow("int max") << QVariant(std::numeric_limits<int>::max()) << 2147483647.0;
        QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min()) << -2147483648.0;
        // Integer signals keep negative numbers as 32-bit unsigned words: quint32(-5) shows as
        // "-5", and the largest uint reads back as -1.
        QTest::newRow("integer -5") << QVariant(quint32(-5)) << -5.0;
        QTest::newRow("integer -40") << QVariant(quint32(-40)) << -40.0;
        QTest::newRow("integer 25") << QVariant(25u) << 25.0;
        QTest::newRow("uint max") << QVariant(std::numeric_limits<uint>::max()) << -1.0;
        // NaN must print as QString::number prints NaN, not as 0.
        QTest::newRow("nan") << QVariant(std::nan("")) << std::nan("");
    }
    void cellsShowTheValueWithItsDecimals()
    {
        QFETCH(QVariant, value);
        QFETCH(double, number);
        RealTimeRecordingTableModel model(&mSignals);
        model.setFolder(mDir.path());
        for (int column = 3; column < 66; ++column)
            mSignals.set(Device, RealTimeRecordingTableModel::signalOfColumn(column), value);
        model.OnStartRecording(int(Device));
        snapshot(model);
        model.OnStopRecording();
        for (int column = 3; column < 66; ++column) {
            const int decimals = mSignals.decimals().at(RealTimeRecordingTableModel::signalOfColumn(column));
            QCOMPARE(cell(model, 0, column), QString::number(number, 'f', decimals));
            // csvFields must give the same text as the table, so a saved file matches what is
            // shown.
            QCOMPARE(model.csvFields(0).at(column), cell(model, 0, column));
        }
    }

    void rowsPastOneStorageBlockKeepTheirValues()
    {
        RealTimeRecordingTableModel model(&mSignals);
        model.setFolder(mDir.path());
        // After stop, direct snapshots still append rows for the device given at start, so this
        // loop builds rows without a running timer.
        model.OnStartRecording(int(Device));
        model.OnStopRecording();
        const int rows = RealTimeRecordingTableModel::PageRows * 4 + 5;
        for (int row = 0; row < rows; ++row) {
            mSignals.set(Device, 0, row + 0.25);
            // Every 100th row gets 1e12 + row, a value too large for a compact 32-bit cell, so the
            // model has to store those rows another way and still give back the exact text.
            mSignals.set(Device, 1, row % 100 == 0 ? 1.0e12 + row : -row); // some kept aside
            snapshot(model);
        }
        QCOMPARE(model.rowCount(), rows);
        const int d0 = mSignals.decimals().at(0);
        const int d1 = mSignals.decimals().at(1);
        // The rows checked spread over several storage blocks up to the last row; row 2 is read
        // again at the end to show that later rows did not overwrite earlier ones.
        for (int row : {0, 255, 256, 300, 1024, rows - 1, 2}) {
            QCOMPARE(cell(model, row, 3), QString::number(row + 0.25, 'f', d0));
            QCOMPARE(cell(model, row, 4), QString::number(row % 100 == 0 ? 1.0e12 + row : -row, 'f', d1));
            QCOMPARE(model.csvFields(row).at(3), cell(model, row, 3));
        }
        // Clearing empties the table; the next snapshot reads the stub as it stands now, whose
        // last value for signal 1 was -(rows - 1).
        model.OnClearRecordingData();
        QCOMPARE(model.rowCount(), 0);
        model.OnStartRecording(int(Device));
        snapshot(model);
        model.OnStopRecording();
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(cell(model, 0, 4), QString::number(-(rows - 1), 'f', d1));
    }

    void firstRowComesAfterTwoSeconds()
    {
        RealTimeRecordingTableModel model(&mSignals);
        model.setFolder(mDir.path());
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QElapsedTimer clock;
        clock.start();
        model.OnStartRecording(int(Device));
        QCOMPARE(model.rowCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, 3000);
        // The first row comes from the model's own timer at about two seconds; 1900 ms allows for
        // timer slack.
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        // Date and time of the snapshot.
        QCOMPARE(cell(model, 0, 0), QDate::currentDate().toString("yyyy-MM-dd"));
        const QTime shown = QTime::fromString(cell(model, 0, 1), "hh:mm:ss");
        QVERIFY(qAbs(shown.secsTo(QTime::currentTime())) <= 2);
    }

    void startTwiceKeepsRowsAndClearingKeepsRecording()
    {
        RealTimeRecordingTableModel model(&mSignals);
        model.setFolder(mDir.path());
        model.OnStartRecording(1);
        snapshot(model);
        // A second start changes only the device: rows stay, and the next row carries device 2.
        model.OnStartRecording(2); // only the device changes
        snapshot(model);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(cell(model, 0, 2), QStringLiteral("1"));
        QCOMPARE(cell(model, 1, 2), QStringLiteral("2"));

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.OnClearRecordingData();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(removed.count(), 1);
        // Clearing removes rows 0-1 in one rowsRemoved, and recording goes on.
        QCOMPARE(removed.at(0).at(2).toInt(), 1);
        QVERIFY(model.isRecording());
        // With no rows there is no removal to report, so no signal is emitted.
        model.OnClearRecordingData(); // nothing to remove, no notification
        QCOMPARE(removed.count(), 1);

        model.OnStopRecording();
        QVERIFY(!model.isRecording());
    }

    void savedFileMatchesTheFormat()
    {
        RealTimeRecordingTableModel model(&mSignals);
        model.setFolder(mDir.path());
        const QByteArray header = RealTimeRecordingTableModel::header().join(',').toUtf8() + "\r\n";
        // An empty table saves just the header line with CR LF.
        QCOMPARE(save(model, "empty.csv"), header);

        mSignals.set(Device, 0, 51.23);  // SumVolt
        mSignals.set(Device, 1, -20.05); // Curr
        mSignals.set(Device, 114, 3.3456);
        model.OnStartRecording(int(Device));
        snapshot(model);
        snapshot(model);
        model.OnStopRecording();

        const QByteArray saved = save(model, "rows.csv");
        const QList<QByteArray> lines = saved.split('\n');
        // Splitting on '\n' leaves an empty last element after the final CR LF, so two rows give
        // four pieces.
        QCOMPARE(lines.size(), 4); // header, two rows, nothing after the last CR LF
        QVERIFY(lines.last().isEmpty());
        QCOMPARE(lines.at(0) + '\n', header);
        const QList<QByteArray> fields = lines.at(1).chopped(1).split(',');
        QCOMPARE(fields.size(), 66);
        const int d0 = mSignals.decimals().at(0);
        // Unlike the table, the file writes the date as a date-time at midnight.
        QCOMPARE(fields.at(0), QDate::currentDate().toString("yyyy-MM-dd 00:00:00").toUtf8());
        // Time of day as the variant gives it: ISO form with milliseconds.
        QVERIFY2(QTime::fromString(QString(fields.at(1)), Qt::ISODateWithMs).isValid(), fields.at(1));
        // "hh:mm:ss.zzz" is 12 characters.
        QCOMPARE(fields.at(1).size(), 12);
        // Column 2 is formatted with signal 0's decimals, not as a plain integer.
        QCOMPARE(fields.at(2), QString::number(double(Device), 'f', d0).toUtf8());
        QCOMPARE(fields.at(3), QString::number(51.23, 'f', d0).toUtf8());
        QCOMPARE(fields.at(4), QString::number(-20.05, 'f', mSignals.decimals().at(1)).toUtf8());
        QCOMPARE(fields.at(13), QString::number(3.3456, 'f', mSignals.decimals().at(114)).toUtf8());
        // Column 65 reads signal 38, which was never set, so it saves as 0.
        QCOMPARE(fields.at(65), QString::number(0.0, 'f', mSignals.decimals().at(38)).toUtf8());
        for (int column = 3; column < 66; ++column)
            QCOMPARE(QString(fields.at(column)), cell(model, 0, column));
    }

    void failedSaveIsReported()
    {
        RealTimeRecordingTableModel model(&mSignals);
        model.setFolder(mDir.path());
        QSignalSpy errors(&model, &RealTimeRecordingTableModel::savingDataError);
        const QString path = mDir.filePath("missing/folder.csv");
        model.OnSaveRecordingData(path);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), "failed to open file: " + path);
        // The failed open is also logged as a warning from CsvFile::open, with the path.
        QCOMPARE(mLog.lines(WarnLevel), QStringList{"CsvFile::open: failed to open file:  " + path});
    }
};

QTEST_GUILESS_MAIN(TestRealTimeRecording)
#include "tst_realtimerecording.moc"
