/*
 * Checks HistoryEventModel, which turns 78-byte battery history records (76 data bytes and a
 * two-byte Modbus CRC) into 47 text columns and table rows. Records are built here by payload and
 * withCrc. They are either passed straight to OnNewHistoryEvent or streamed by FakeVci as CAN
 * frames once OnStartRecording asks the battery for its record count. init gives each test a fresh
 * SignalValues, CanService and model, and cleanup tears them down in reverse order; LogCapture
 * collects log lines so that warnings can be compared word for word. The tests cover field
 * decoding and its edge values, CRC and address checks, progress and row signals, the commands
 * sent to the battery, and CSV saving.
 */
#include "FakeVci.h"
#include "LogCapture.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "history/HistoryEventModel.h"
#include "logging/Log.h"

#include <QFont>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <memory>

using namespace Logging;

namespace {

// Battery address written into byte 7 of every default record and passed as the slave to the
// model.
constexpr uchar Slave = 3;

// A record of battery `address` with every field set, and its CRC.
QByteArray payload(quint8 address)
{
    // 76 data bytes: date and time at 0-5, the address at 7, big-endian 16-bit fields from 8, then
    // the cell count, 16 cell voltages at 26-57, temperature bytes at 58-69, relay bytes at 70-73,
    // and a fault code and a signed byte at 74-75.
    QByteArray p(76, '\0');
    const auto put16 = [&p](int offset, quint16 value) { qToBigEndian(value, p.data() + offset); };
    p[0] = 23; // 2023-7-4 9:5:0
    p[1] = 7;
    p[2] = 4;
    p[3] = 9;
    p[4] = 5;
    p[5] = 0;
    p[6] = char(0xEE); // not read
    p[7] = char(address);
    put16(8, 5123);   // 512.3 V
    // The current is stored offset by 30000 in tenths of an amp: 29990 decodes as (29990 - 30000)
    // / 10 = -1.0.
    put16(10, 29990); // -1.0 A
    put16(12, 9876);  // 98.76
    put16(14, 995);
    put16(16, 1000);
    put16(18, 12);
    put16(20, 3456);
    // A signed byte: char(-3) is stored as 0xFD and decodes back as "-3".
    p[22] = char(-3);
    put16(23, 3444);
    p[25] = 16;
    for (int cell = 0; cell < 16; ++cell)
        put16(26 + 2 * cell, quint16(3300 + cell));
    // Temperature bytes are offset by 40: 65 shows as "25", and 60 + sensor shows as 20 + sensor.
    p[58] = 65;
    p[59] = 2;
    p[60] = 0;
    p[61] = 7;
    for (int sensor = 0; sensor < 8; ++sensor)
        p[62 + sensor] = char(60 + sensor);
    p[70] = 1;
    p[71] = 2;
    p[72] = 0;
    p[73] = 1;
    p[74] = 114;
    p[75] = char(-2);
    return p;
}

// Appends the CRC low byte first, so bytes 76 and 77 hold crc & 0xFF and crc >> 8.
QByteArray withCrc(const QByteArray &p)
{
    const quint16 crc = HistoryEventModel::modbusCrc(p);
    return p + char(crc & 0xFF) + char(crc >> 8);
}

QByteArray record(quint8 address = Slave)
{
    return withCrc(payload(address));
}

} // namespace

class TestHistoryEventModel : public QObject
{
    Q_OBJECT

    FakeVci &mVci = FakeVci::instance();
    QTemporaryDir mDir;
    LogCapture mLog;
    std::unique_ptr<SignalValues> mSignals;
    std::unique_ptr<CanService> mService;
    std::unique_ptr<HistoryEventModel> mModel;

    // Saves through the model and reads the file back; an empty array means the file could not be
    // opened.
    QByteArray save(const QString &name)
    {
        const QString path = mDir.filePath(name);
        mModel->OnSaveRecordingData(path);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The battery answers the count request with count and streams records
    // after the start.
    void scriptBattery(quint32 count, const QVector<QByteArray> &records)
    {
        // The count goes big-endian into the first four bytes of an 8-byte reply frame, sent when
        // frame 0x18440380 is transmitted.
        QByteArray countData(4, '\0');
        qToBigEndian(count, countData.data());
        mVci.answer(0x18440380, {frame(0x18448003, countData + QByteArray(4, '\0'))});
        QVector<VciFrame> parts;
        for (const QByteArray &r : records) {
            // Each record is split into 12 frames of one index byte and up to 7 data bytes: parts
            // 0-10 carry bytes 0-76, and part 11 carries byte 77 padded with six zeros.
            for (int part = 0; part < 11; ++part)
                parts << frame(0x18458003, char(part) + r.mid(part * 7, 7));
            parts << frame(0x18458003, char(11) + r.mid(77, 1) + QByteArray(6, '\0'));
        }
        mVci.answer(0x18450380, parts);
    }

private slots:
    // Trace level lets the debug line checked in transferFromTheBattery reach the captured log.
    void initTestCase() { Logger::instance().setLevel(TraceLevel); }
    void init()
    {
        mVci.reset();
        mSignals = std::make_unique<SignalValues>();
        mService = std::make_unique<CanService>(FakeVci::functions(), mSignals.get());
        // The test stops if the fake CAN service cannot start, since later CAN exchanges would
        // fail in confusing ways.
        QCOMPARE(mService->initService(4, 0, true, 0, 250), 0);
        mModel = std::make_unique<HistoryEventModel>(mService.get());
        // Setup may log lines of its own; clearing here leaves only the lines each test produces.
        mLog.clear();
    }
    void cleanup()
    {
        // The model holds a pointer to the service and the service a pointer to the signals, so
        // each is destroyed before the object it points to.
        mModel.reset();
        mService.reset();
        mSignals.reset();
    }

    // "123456789" is the usual check string for CRC-16/MODBUS, whose check value is 0x4B37.
    void crcCheckValue() { QCOMPARE(HistoryEventModel::modbusCrc("123456789"), quint16(0x4B37)); }

    void recordIsDecoded()
    {
        QStringList expected{"2023-7-4", "9:5:0", "3",     "512.3", "-1.0",  "98.76", "99.5",
                             "100.0",    "0.012", "3.456", "-3",    "3.444", "16"};
        for (int cell = 0; cell < 16; ++cell)
            expected << QString::number(3.300 + cell / 1000.0, 'f', 3);
        expected << "25"
                 << "2"
                 << "-40"
                 << "7";
        for (int sensor = 0; sensor < 8; ++sensor)
            expected << QString::number(20 + sensor);
        expected << "On"
                 << "Off"
                 << "Off"
                 << "On"
                 << "AFE Communication Error"
                 << "-2";
        // The fixed fields scale as traced: 5123 to "512.3", 9876 to "98.76", 995 to "99.5", 12 to
        // "0.012" and 3456 to "3.456"; cell voltages print with three decimals.
        QCOMPARE(HistoryEventModel::decode(record(), Slave), expected);
        QCOMPARE(HistoryEventModel::header().size(), 47);
        QCOMPARE(HistoryEventModel::header().at(10), QStringLiteral("MaxCellVNo."));
        QCOMPARE(HistoryEventModel::header().at(29), QStringLiteral("MaxCellT"));
        QCOMPARE(HistoryEventModel::header().at(45), QStringLiteral("FaultsID"));
    }

    void fieldEdgeCases_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        // Fault codes with no text, such as 0, 13 and 115, leave the fault column empty rather
        // than showing the number.
        QTest::newRow("fault 13 has no text") << 74 << QByteArray("\x0d") << 45 << "";
        QTest::newRow("fault 0") << 74 << QByteArray(1, '\0') << 45 << "";
        QTest::newRow("fault 1") << 74 << QByteArray("\x01") << 45 << "Cell Over Voltage Alarm";
        QTest::newRow("fault 62") << 74 << QByteArray("\x3e") << 45 << "Discharge Over Current Protect";
        QTest::newRow("fault 108") << 74 << QByteArray("\x6c") << 45 << "Duplicate Slave Address Error";
        QTest::newRow("fault 115") << 74 << QByteArray("\x73") << 45 << "";
        QTest::newRow("temperature byte 0") << 62 << QByteArray(1, '\0') << 33 << "-40";
        QTest::newRow("temperature byte 255") << 69 << QByteArray("\xff") << 40 << "215";
        // Edges of the current offset: raw 30000 is "0.0", raw 0 is "-3000.0", and raw 65535 is
        // "3553.5".
        QTest::newRow("current 30000") << 10 << QByteArray("\x75\x30") << 4 << "0.0";
        QTest::newRow("current 0") << 10 << QByteArray("\x00\x00", 2) << 4 << "-3000.0";
        QTest::newRow("current 65535") << 10 << QByteArray("\xff\xff") << 4 << "3553.5";
        QTest::newRow("capacity rounds") << 12 << QByteArray("\xff\xff") << 5 << "655.35";
        QTest::newRow("relay 1 on") << 72 << QByteArray("\x01") << 43 << "On";
        QTest::newRow("relay 255 off") << 72 << QByteArray("\xff") << 43 << "Off";
        // The cell-count byte is read signed, so 0x80 becomes -128, while the temperature sensor
        // number at byte 59 is unsigned, so 0xC8 stays 200.
        QTest::newRow("cell number signed") << 25 << QByteArray("\x80") << 12 << "-128";
        QTest::newRow("temperature number unsigned") << 59 << QByteArray("\xc8") << 30 << "200";
        // The year byte adds to 2000, and no part of the date or time is zero-padded.
        QTest::newRow("date not padded") << 0 << QByteArray("\x00\x01\x02", 3) << 0 << "2000-1-2";
        QTest::newRow("time not padded") << 3 << QByteArray("\x17\x3b\x09") << 1 << "23:59:9";
    }
    void fieldEdgeCases()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QFETCH(int, column);
        QFETCH(QString, text);
        QByteArray p = payload(Slave);
        p.replace(offset, bytes.size(), bytes);
        QCOMPARE(HistoryEventModel::decode(withCrc(p), Slave).at(column), text);
    }

    void recordsAreCheckedBeforeTheyAreShown()
    {
        // Starting gives the model the slave address it filters records by; with no scripted
        // answer, nothing else happens.
        mModel->OnStartRecording(Slave); // no answer: only the device is taken
        QSignalSpy progress(mModel.get(), &HistoryEventModel::newProgressValue);
        QSignalSpy inserted(mModel.get(), &QAbstractItemModel::rowsInserted);

        QByteArray swapped = record();
        // Swapping the two CRC bytes keeps the data but fails the check, which must yield exactly
        // one warning that shows the received and computed values and a hex dump of the record.
        swapped[76] = record().at(77);
        swapped[77] = record().at(76);
        mModel->OnNewHistoryEvent(Slave, swapped);
        const quint16 crc = HistoryEventModel::modbusCrc(payload(Slave));
        const QString line =
            QStringLiteral("HistoryEventModel::OnNewHistoryEvent: check sum error for slave:  3 "
                           "; recv:  %1 ; calced:  %2 ; data:  %3")
                .arg(QString::number(crc, 16), QString::number(quint16(crc << 8 | crc >> 8), 16),
                     CanService::hexTrace(swapped));
        QCOMPARE(mLog.lines(WarnLevel), QStringList{line});

        mLog.clear();
        // Records from another slave, records whose byte 7 names another address, and records too
        // short to hold a CRC are dropped without a warning.
        mModel->OnNewHistoryEvent(Slave + 1, record(Slave + 1)); // another battery
        mModel->OnNewHistoryEvent(Slave, record(Slave + 1));     // byte 7 of another
        mModel->OnNewHistoryEvent(Slave, QByteArray(9, '\0'));   // too short to check
        QVERIFY(mLog.lines(WarnLevel).isEmpty());
        // A short record with a valid CRC over its own bytes still warns once, so CRC success
        // alone does not admit a record.
        mModel->OnNewHistoryEvent(Slave, withCrc(payload(Slave).left(40))); // whole CRC, half record
        QCOMPARE(mLog.lines(WarnLevel).size(), 1);
        // None of the rejected records may add a row or move the progress bar.
        QCOMPARE(mModel->rowCount(), 0);
        QCOMPARE(progress.count(), 0);
        QCOMPARE(inserted.count(), 0);

        mModel->OnNewHistoryEvent(Slave, record());
        mModel->OnNewHistoryEvent(Slave, record());
        QCOMPARE(mModel->rowCount(), 2);
        QCOMPARE(progress.count(), 2);
        // Each accepted record emits progress equal to the new row count and inserts at the end,
        // so the second record goes to row 1.
        QCOMPARE(progress.at(1).at(0).toInt(), 2);
        QCOMPARE(inserted.at(1).at(1).toInt(), 1);
        QCOMPARE(mModel->data(mModel->index(1, 45)).toString(), QStringLiteral("AFE Communication Error"));
        // Rows use a regular 10-point font and the header a bold one; the vertical header numbers
        // rows from 1.
        QCOMPARE(mModel->data(mModel->index(0, 0), Qt::FontRole).value<QFont>(),
                 QFont("Microsoft YaHei", 10, QFont::Normal));
        QCOMPARE(mModel->headerData(45, Qt::Horizontal).toString(), QStringLiteral("FaultsID"));
        QCOMPARE(mModel->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>(),
                 QFont("Microsoft YaHei", 10, QFont::Bold));
        QCOMPARE(mModel->headerData(1, Qt::Vertical).toInt(), 2);
    }

    void transferFromTheBattery()
    {
        QVector<QByteArray> records{record(), record()};
        // Fault code 13 has no text; the CRC must be recomputed over the changed 76 bytes, or the
        // record would be rejected.
        records[1][74] = 13;
        records[1] = withCrc(records[1].left(76));
        scriptBattery(2, records);
        QSignalSpy range(mModel.get(), &HistoryEventModel::newProgressRange);
        QSignalSpy progress(mModel.get(), &HistoryEventModel::newProgressValue);
        mModel->OnStartRecording(Slave);
        QCOMPARE(range.count(), 1);
        // Starting asks for the count first and uses the answer, 2, as the progress range before
        // any record arrives.
        QCOMPARE(range.at(0).at(0).toInt(), 2);
        QCOMPARE(progress.at(0).at(0).toInt(), 0);
        QVERIFY(mLog.lines(DebugLevel).contains("HistoryEventModel::OnStartRecording: transfering data."));
        // Records arrive through the fake bus after OnStartRecording returns, so the row count is
        // polled until both arrive.
        QTRY_COMPARE(mModel->rowCount(), 2);
        QCOMPARE(progress.last().at(0).toInt(), 2);
        QCOMPARE(mModel->data(mModel->index(1, 45)).toString(), QString());

        // Reading again starts afresh.
        scriptBattery(1, {record()});
        QSignalSpy removed(mModel.get(), &QAbstractItemModel::rowsRemoved);
        mModel->OnStartRecording(Slave);
        // A second start clears the old rows in one removal and resets progress to 0 before the
        // new records stream in.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(progress.at(progress.count() - 1).at(0).toInt(), 0);
        QTRY_COMPARE(mModel->rowCount(), 1);
        QCOMPARE(progress.last().at(0).toInt(), 1);

        // Stop and delete go to the battery; deleting empties the table.
        mModel->OnStopRecording();
        mModel->OnClearRecordingData(Slave);
        QCOMPARE(mModel->rowCount(), 0);
        // Stop goes out on 0x18450380 and delete on 0x18460380, each addressed to the battery;
        // deleting also empties the table.
        QVERIFY(mVci.transmitted().contains("18450380: 01 02"));
        QVERIFY(mVci.transmitted().contains("18460380: 01 01"));
    }

    void nothingIsSentBeforeTheFirstRead()
    {
        // With no battery read yet, the model has no slave to address, so stop and delete transmit
        // nothing.
        mModel->OnStopRecording();
        mModel->OnClearRecordingData(-1);
        QVERIFY(mVci.transmitted().isEmpty());
    }

    void unknownBatteryLeavesRowsAndProgress()
    {
        mModel->OnStartRecording(Slave);
        mModel->OnNewHistoryEvent(Slave, record());
        QSignalSpy range(mModel.get(), &HistoryEventModel::newProgressRange);
        QSignalSpy progress(mModel.get(), &HistoryEventModel::newProgressValue);
        // Address 28 gets no reaction here: no progress signals, no warning, and the row from
        // slave 3 stays.
        mModel->OnStartRecording(28);
        QCOMPARE(range.count(), 0);
        QCOMPARE(progress.count(), 0);
        QCOMPARE(mModel->rowCount(), 1);
        QVERIFY(mLog.lines(WarnLevel).isEmpty());
    }

    void savedFileMatchesTheFormat()
    {
        // Even an empty table saves a header line; every line ends with CR LF.
        const QByteArray header = HistoryEventModel::header().join(',').toUtf8() + "\r\n";
        QCOMPARE(save("empty.csv"), header);
        mModel->OnStartRecording(Slave);
        mModel->OnNewHistoryEvent(Slave, record());
        const QByteArray expected =
            header + HistoryEventModel::decode(record(), Slave).join(',').toUtf8() + "\r\n";
        QCOMPARE(save("one.csv"), expected);

        QSignalSpy errors(mModel.get(), &HistoryEventModel::savingDataError);
        // The missing subfolder makes opening fail, which is reported through savingDataError with
        // the path.
        const QString path = mDir.filePath("missing/x.csv");
        mModel->OnSaveRecordingData(path);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), "failed to open file: " + path);
    }
};

QTEST_GUILESS_MAIN(TestHistoryEventModel)
#include "tst_historyeventmodel.moc"
