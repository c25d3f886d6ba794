/*
 * Checks the recording files that RealTimeRecordingTableModel writes through RecordingStore. It
 * covers CellCodec's packed cells against plain fixed-point text, and the saved CSV against values
 * set in a StubSignals. It also covers recovery of a file left by the orvalix-test-recorder
 * process after it is killed mid-run, a full disk, a folder that cannot be made, and files damaged
 * in five ways. Rows are taken by invoking the model's OnTimerTimeout slot through snapshot.
 * mSignals is cleared before each test, and mDir holds the CSV files the tests save.
 */
#include "LogCapture.h"
#include "PrivateBus.h"
#include "StubSignals.h"
#include "history/CsvFile.h"
#include "history/RealTimeRecordingTableModel.h"
#include "store/CellCodec.h"
#include "store/RecordingStore.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/mount.h>

// Registers the status enum so it can be a QTest data column and be compared with QCOMPARE.
Q_DECLARE_METATYPE(RecordingStore::Status)

namespace {

// A missing or unreadable file gives an empty array, so it shows up as a content mismatch.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The slot is reached by name through the meta-object. invokeMethod returns false when no such
// invokable member exists, and that fails the check.
void snapshot(RealTimeRecordingTableModel &model)
{
    QVERIFY(QMetaObject::invokeMethod(&model, "OnTimerTimeout"));
}

// A small tmpfs of its own, where this process may mount one.
class SmallDisk
{
public:
    // mount needs privileges this process may lack. On any failure, or when the temporary folder
    // could not be made, mMounted stays false and the caller skips. The size string goes in as
    // tmpfs's size option, such as "256k".
    explicit SmallDisk(const QString &size)
    {
        mMounted = mDir.isValid() && ::mount("tmpfs", mDir.path().toLocal8Bit().constData(), "tmpfs", 0,
                                             ("size=" + size).toLatin1().constData()) == 0;
    }
    // The destructor body runs before mDir is destroyed, so the tmpfs is detached before
    // QTemporaryDir removes the folder. MNT_DETACH lets the unmount proceed even while something
    // still has files open there.
    ~SmallDisk()
    {
        if (mMounted)
            ::umount2(mDir.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    bool isMounted() const { return mMounted; }
    QString path() const { return mDir.path(); }

private:
    QTemporaryDir mDir;
    bool mMounted = false;
};

} // namespace

// Recording files on disk: what a crash leaves is recovered whole, the CSV is
// the one the table gives, and faults of the disk or of the file are reported.
class TestRecordingStore : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    StubSignals mSignals;
    LogCapture mLog;

private slots:
    void init() { mSignals.clear(); }

    // Whatever the value, the packed cell gives back the text the value has.
    void cellsGiveBackTheTextOfTheirValue()
    {
        // The fixed seed makes the 40000 random values the same on every run.
        QRandomGenerator random(11);
        // Edge values: signed zeros, ties at some of the decimal counts, integers at the 32-bit
        // limits, very large magnitudes, NaN and both infinities.
        QVector<double> values = {0.0,           -0.0,         -0.04,        0.05,     -0.05,
                                  0.25,          2.5,          1.0e15,       -1.0e15,  2147483647.0,
                                  -2147483648.0, 4294967291.0, std::nan(""), HUGE_VAL, -HUGE_VAL};
        for (int i = 0; i < 20000; ++i) {
            // bounded(12) gives 0 to 11, so magnitudes run from 1e-4 to 1e7 and the first value
            // lies within half of that either side of zero. The second value is a multiple of
            // 0.001 between 0 and 10.
            const double magnitude = std::pow(10.0, random.bounded(12) - 4);
            values << (random.generateDouble() - 0.5) * magnitude
                   << std::round(random.generateDouble() * 1e4) / 1e3;
        }
        for (int decimals = 0; decimals <= 3; ++decimals) {
            // Two columns with the same decimals, so each cell packs a value and its negation
            // together.
            const CellCodec codec(QList<int>() << decimals << decimals);
            for (const double value : values) {
                const QStringList texts = codec.texts(codec.encode({value, -value}));
                QCOMPARE(texts, QStringList(
                                    {CellCodec::fixed(value, decimals), CellCodec::fixed(-value, decimals)}));
            }
        }
    }

    // The CSV holds, line by line, what the recorded values give by the
    // table's rules: header, CR LF, no BOM, signed integers, decimals.
    void savedCsvHasTheRowsAsRecorded()
    {
        QTemporaryDir folder;
        RealTimeRecordingTableModel model(&mSignals);
        model.setFolder(folder.path());
        model.setAllBatteries(true);
        // quint32(-5) is stored as 4294967291 and must come out as -5.
        const QList<QVariant> samples = {51.23, -20.05, quint32(-5), 25u, 1.0e15, QVariant(), -0.04};
        QStringList expected{RealTimeRecordingTableModel::header().join(',')};
        model.OnStartRecording(0);
        for (int tick = 0; tick < 3; ++tick) {
            for (const quint32 device : {1u, 4u}) {
                mSignals.set(device, AbstractSignalValue::StatusSignal, 0);
                // Columns 3 to 65 each carry one signal. The sample index (column + tick + device)
                // % 7 shifts every tick and differs per device; for example, column 3 of device 4
                // at tick 0 gets samples[0], 51.23.
                for (int column = 3; column < 66; ++column)
                    mSignals.set(device, RealTimeRecordingTableModel::signalOfColumn(column),
                                 samples.at((column + tick + int(device)) % samples.size()));
            }
            snapshot(model);
            for (const quint32 device : {1u, 4u}) {
                // Fields 0 and 1 stand in for the date and time, which are matched by pattern
                // later rather than compared. Field 2 is the device id, formatted with the
                // decimals of signal 0.
                QStringList fields{QStringLiteral("date"), QStringLiteral("time"),
                                   QString::number(double(device), 'f', mSignals.decimals().at(0))};
                for (int column = 3; column < 66; ++column) {
                    const int signal = RealTimeRecordingTableModel::signalOfColumn(column);
                    const QVariant value = mSignals.value(device, signal);
                    // Unsigned values are expected as their signed 32-bit reading, so 4294967291
                    // becomes -5.
                    const double number = value.userType() == QMetaType::UInt ? double(qint32(value.toUInt()))
                                                                              : value.toDouble();
                    fields << QString::number(number, 'f', mSignals.decimals().at(signal));
                }
                expected << fields.join(',');
            }
        }
        model.OnStopRecording();
        // Two devices over three snapshots give six rows.
        QCOMPARE(model.rowCount(), 6);

        const QString path = mDir.filePath("all.csv");
        model.OnSaveRecordingData(path);
        const QByteArray saved = contents(path);
        QVERIFY(!saved.startsWith("\xEF\xBB\xBF"));
        QVERIFY(saved.endsWith("\r\n"));
        // Because every line ends in CR LF, splitting leaves one empty string at the end; it must
        // be there, and it is dropped.
        QStringList lines = QString::fromUtf8(saved).split(QStringLiteral("\r\n"));
        QVERIFY(lines.takeLast().isEmpty());
        QCOMPARE(lines.size(), expected.size());
        // The date column holds the day at midnight and the time column a clock time with
        // milliseconds. Only their shape is checked, since both depend on when the test runs.
        const QRegularExpression dateTime(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d 00:00:00,\\d\\d:\\d\\d:\\d\\d\\.\\d{3},"));
        QCOMPARE(lines.at(0), expected.at(0));
        for (int line = 1; line < lines.size(); ++line) {
            QVERIFY2(dateTime.match(lines.at(line)).hasMatch(), qPrintable(lines.at(line)));
            // section(',', 2) keeps the text from field 2 onward.
            QCOMPARE(lines.at(line).section(',', 2), expected.at(line).section(',', 2));
        }

        // The battery shown only: its rows, in order, and the same lines.
        model.setShownDevice(4);
        QCOMPARE(model.rowCount(), 3);
        const QString only = mDir.filePath("only4.csv");
        model.OnSaveRecordingData(only);
        const QStringList onlyLines = QString::fromUtf8(contents(only)).split(QStringLiteral("\r\n"));
        QCOMPARE(onlyLines.mid(1, 3), QStringList({lines.at(2), lines.at(4), lines.at(6)}));
    }

    void recordingKilledMidRunIsRecovered()
    {
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        PrivateBus bus;
        QVERIFY(bus.isValid());
        bus.selectForBusbridge();
        // The recorder child inherits this environment, so it reaches the bus through the
        // busbridge in the bin directory.
        qputenv("ORVALIX_VCI", QDir(binDir).filePath(QStringLiteral("busbridge")).toUtf8());
        QProcess simulator;
        simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        simulator.start(QDir(binDir).filePath("orvalix-sim"),
                        {"--batteries", "4", "--period", "200", "--interface", bus.interfaceName()});
        QVERIFY(simulator.waitForStarted(5000));

        QTemporaryDir folder;
        QProcess recorder;
        recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        recorder.start(QCoreApplication::applicationDirPath() + "/orvalix-test-recorder",
                       {folder.path(), "4"});
        QVERIFY(recorder.waitForStarted(5000));
        QString file;
        qint64 written = 0;
        // Reads the recorder's output until it reports at least 12 rows in the file, or until 20 s
        // pass without output. "recording PATH" names the file, and "rows N" gives the count.
        while (written < 12 && recorder.waitForReadyRead(20000)) {
            while (recorder.canReadLine()) {
                const QString line = QString::fromUtf8(recorder.readLine()).trimmed();
                if (line.startsWith("recording "))
                    file = line.mid(10);
                else if (line.startsWith("rows "))
                    written = line.mid(5).toLongLong();
            }
        }
        QVERIFY2(written >= 12, qPrintable(QString::number(written)));
        // A second instance cannot take a recording in use.
        RecordingStore other;
        // While the recorder holds the file, a second store refuses it as InUse.
        QCOMPARE(other.open(file), RecordingStore::Status::InUse);
        recorder.kill(); // SIGKILL
        QVERIFY(recorder.waitForFinished(5000));
        simulator.terminate();
        QVERIFY(simulator.waitForFinished(5000));

        QCOMPARE(RecordingStore::files(folder.path()), QStringList{file});
        const RecordingStore::Summary summary = RecordingStore::inspect(file);
        QCOMPARE(summary.status, RecordingStore::Status::Ok);
        // Recording never stopped cleanly, so the state read from the file is still Recording.
        QCOMPARE(summary.state, RecordingStore::State::Recording);
        // Rows may have reached the file after the last count was read; the test allows up to four
        // more, one snapshot of the four batteries.
        QVERIFY2(summary.rows >= written && summary.rows <= written + 4,
                 qPrintable(QString::number(summary.rows)));
        QCOMPARE(summary.devices, QList<int>({0, 1, 2, 3}));

        RealTimeRecordingTableModel model(&mSignals);
        QCOMPARE(model.openRecording(file), RecordingStore::Status::Ok);
        QCOMPARE(model.rowCount(), int(summary.rows));
        for (int row = 0; row < model.rowCount(); ++row) {
            const QStringList fields = model.csvFields(row);
            QCOMPARE(fields.size(), 66);
            // Every snapshot holds the four batteries in order, so row r belongs to battery r % 4.
            QCOMPARE(int(fields.at(2).toDouble()), row % 4); // every battery in each snapshot
            const double voltage = fields.at(3).toDouble();
            QVERIFY2(voltage > 40 && voltage < 60, qPrintable(fields.join(',')));
        }
        const QString csv = mDir.filePath("recovered.csv");
        model.OnSaveRecordingData(csv);
        // One header line plus one line per row.
        QCOMPARE(contents(csv).count("\r\n"), int(summary.rows) + 1);
        model.deleteRecording();
        // deleteRecording removes the file from the folder.
        QVERIFY(RecordingStore::files(folder.path()).isEmpty());
    }

    void fullDiskStopsRecordingAndKeepsTheRows()
    {
        SmallDisk disk(QStringLiteral("256k"));
        if (!disk.isMounted())
            QSKIP("cannot mount a tmpfs here");
        RealTimeRecordingTableModel model(&mSignals);
        model.setFolder(disk.path() + "/recordings");
        QSignalSpy errors(&model, &RealTimeRecordingTableModel::recordingError);
        for (int column = 3; column < 66; ++column)
            mSignals.set(3, RealTimeRecordingTableModel::signalOfColumn(column),
                         1.0e15 + column); // kept whole
        model.OnStartRecording(3);
        // Batches of rows, each committed as the recording's pace commits.
        for (int batch = 0; batch < 100 && errors.isEmpty(); ++batch) {
            // Both loops end at the first reported error, so no snapshot is taken once recording
            // has stopped. The limit of 100 batches of 50 ends the run if the disk never fills.
            for (int i = 0; i < 50 && errors.isEmpty(); ++i)
                snapshot(model);
            QTest::qWait(RecordingStore::CommitIntervalMs);
        }
        // The full disk is reported once, and recording stops.
        QCOMPARE(errors.count(), 1);
        QVERIFY2(errors.at(0).at(0).toString().contains("the disk is full"),
                 qPrintable(errors.at(0).at(0).toString()));
        QVERIFY(!model.isRecording());
        // Rows recorded before the disk filled stay readable in the model.
        QVERIFY(model.rowCount() > 0);
        const QString csv = mDir.filePath("fromfull.csv");
        QSignalSpy saveErrors(&model, &RealTimeRecordingTableModel::savingDataError);
        model.OnSaveRecordingData(csv);
        QCOMPARE(saveErrors.count(), 0);
        // The CSV goes to mDir, off the full disk, and holds the header plus one line per row.
        QCOMPARE(contents(csv).count("\r\n"), model.rowCount() + 1);
        const QString file = model.store().path();
        model.OnClearRecordingData();
        // Clearing the data deletes the recording file itself.
        QVERIFY(!QFile::exists(file));
    }

    void unwritableFolderRefusesToRecord()
    {
        RealTimeRecordingTableModel model(&mSignals);
        QFile blocker(mDir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        model.setFolder(blocker.fileName() + "/recordings"); // under a plain file
        QSignalSpy errors(&model, &RealTimeRecordingTableModel::recordingError);
        model.OnStartRecording(1);
        // The refusal is synchronous: one error right after OnStartRecording, with no recording
        // started and no rows.
        QCOMPARE(errors.count(), 1);
        QVERIFY(!model.isRecording());
        QCOMPARE(model.rowCount(), 0);
    }

    void badFilesAreRefused_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<RecordingStore::Status>("status");
        // A file that is still a recording but is inconsistent counts as Damaged. Random bytes, an
        // empty file or another database count as Foreign.
        QTest::newRow("truncated") << "truncate" << RecordingStore::Status::Damaged;
        QTest::newRow("random bytes") << "random" << RecordingStore::Status::Foreign;
        QTest::newRow("empty") << "empty" << RecordingStore::Status::Foreign;
        QTest::newRow("another database") << "foreign" << RecordingStore::Status::Foreign;
        QTest::newRow("a row gone, the others renumbered") << "gap" << RecordingStore::Status::Damaged;
    }
    void badFilesAreRefused()
    {
        QFETCH(QString, damage);
        QFETCH(RecordingStore::Status, status);
        QTemporaryDir folder;
        for (int column = 3; column < 66; ++column)
            mSignals.set(2, RealTimeRecordingTableModel::signalOfColumn(column), column * 1.5);
        QString file;
        {
            // Scoping the model destroys it, releasing the file before it is damaged.
            RealTimeRecordingTableModel model(&mSignals);
            model.setFolder(folder.path());
            model.OnStartRecording(2);
            for (int i = 0; i < 2000; ++i)
                snapshot(model);
            file = model.store().path();
        }
        QVERIFY(QFile::exists(file));
        QFile bad(file);
        if (damage == "truncate") {
            // Cuts the file to half its size.
            QVERIFY(bad.resize(bad.size() / 2));
        } else if (damage == "foreign" || damage == "gap") {
            // Only the foreign case removes the file, so SQLite creates a new database at that
            // path. The gap case edits the existing recording.
            QVERIFY(damage == "gap" || bad.remove());
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            // The gap leaves every battery's count and numbering sound: only
            // the table's own numbering shows the row that went.
            const QStringList statements = damage == "gap"
                                               ? QStringList{"DELETE FROM rows WHERE id = 5",
                                                             "UPDATE rows SET seq = seq - 1 WHERE seq > 4"}
                                               : QStringList{"CREATE TABLE notes(text TEXT)"};
            for (const QString &statement : statements)
                QVERIFY2(QSqlQuery(db).exec(statement), qPrintable(statement));
            db.close();
        } else {
            // Empties the file; the random case then writes 64 KiB of noise from seed 7.
            QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
            if (damage == "random") {
                QByteArray noise(64 * 1024, 0);
                QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
                bad.write(noise);
            }
            bad.close();
        }
        // Removed only after db has gone out of scope, since QSqlDatabase warns when a connection
        // still in use is removed.
        QSqlDatabase::removeDatabase("foreign");

        // inspect and openRecording must agree on the status. Nothing is loaded into the model,
        // and the status has a message for the user.
        QCOMPARE(RecordingStore::inspect(file).status, status);
        RealTimeRecordingTableModel model(&mSignals);
        QCOMPARE(model.openRecording(file), status);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!RecordingStore::statusText(status, file).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRecordingStore)
#include "tst_recordingstore.moc"
