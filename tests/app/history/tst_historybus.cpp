/*
 * Runs the history event page, its models and its CSV saving against simulated batteries on a
 * private virtual CAN bus, through the CanService singleton and the busbridge library named by
 * ORVALIX_VCI. initTestCase starts a three-battery BatteryPack, waits until SignalValues knows
 * every battery, and shows one UiHistoryEvents page with its archive in a temporary directory. All
 * tests share this page and pack, so events recorded or cleared in one test carry into the next.
 * Page rows are compared with the battery's own stored records decoded through
 * HistoryEventModel::decode, and CRC failures are counted from captured warn lines.
 */
#include "BatteryPack.h"
#include "BusMembership.h"
#include "LogCapture.h"
#include "PrivateBus.h"
#include "SimTestSupport.h"
#include "SimulatorProcess.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "history/HistoryEventModel.h"
#include "history/RealTimeRecordingTableModel.h"
#include "logging/Log.h"
#include "ui/UiHistoryEvents.h"

#include <QApplication>
#include <QCanBus>
#include <QCanBusDevice>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace Logging;

namespace {

constexpr int BatteryCount = 3;
const QString CrcError = QStringLiteral("HistoryEventModel::OnNewHistoryEvent: check sum error for slave:  ");

// What the battery has stored, read straight from it, not over the bus.
QVector<QByteArray> storedRecords(SimulatedBattery *battery)
{
    // The request id carries the battery's address in bits 8 to 15, and the frames it streams back
    // (up to 1 << 20 of them) are reassembled into records.
    battery->handle(SimTest::request(0x18450080u | quint32(battery->address()) << 8, "0101"));
    return SimTest::assembleEvents(battery->takeStreamFrames(1 << 20));
}

// Every cell's display text, row by row, for comparing whole tables.
QVector<QStringList> rows(const QAbstractItemModel &model)
{
    QVector<QStringList> table;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.data(model.index(row, column)).toString();
        table << cells;
    }
    return table;
}

// The rows the page should show for these records.
QVector<QStringList> decoded(const QVector<QByteArray> &records, int deviceId)
{
    QVector<QStringList> table;
    for (const QByteArray &record : records)
        table << HistoryEventModel::decode(record, deviceId);
    return table;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The history pages and models against simulated batteries on a private
// virtual bus, reached through the program's CAN service and busbridge.
class TestHistoryBus : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    PrivateBus mBus;
    std::unique_ptr<BatteryPack> mPack;
    std::unique_ptr<LogCapture> mLog;
    std::unique_ptr<UiHistoryEvents> mPage;

    HistoryEventModel *model() const { return mPage->model(); }
    // Counts matching warn lines among all lines captured since mLog was last cleared.
    int crcErrors() const
    {
        int count = 0;
        for (const QString &line : mLog->lines(WarnLevel))
            count += line.startsWith(CrcError);
        return count;
    }
    // Reads battery devId through the page, as READ ALL does.
    void readAll(uint devId)
    {
        mPage->Slot_ShowMonitorData(devId);
        // Clicks the first QPushButton the page finds.
        mPage->findChild<QPushButton *>()->click();
    }

private slots:
    void initTestCase()
    {
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        Logger::instance().setLevel(DebugLevel);
        mLog = std::make_unique<LogCapture>();
        QVERIFY(mBus.isValid());
        mBus.selectForBusbridge();
        // Set before any CanService call.
        qputenv("ORVALIX_VCI", QDir(binDir).filePath(QStringLiteral("busbridge")).toUtf8());

        mPack = std::make_unique<BatteryPack>(BatteryCount, 0, 7);
        mPack->setPeriod(200);
        // The pack broadcasts every 200 ms.
        mPack->setFaultsHeld(true); // the tests count each battery's events
        QString error;
        QVERIFY2(mPack->open(QStringLiteral("virtualcan"), mBus.interfaceName(), &error), qPrintable(error));
        QCOMPARE(CanService::instance()->initService(4, 0, true, 0, 250), 0);
        // Waits until all three batteries have been heard.
        QTRY_COMPARE_WITH_TIMEOUT(SignalValues::instance()->knownDeviceIds().size(), BatteryCount, 10000);
        mPage = std::make_unique<UiHistoryEvents>();
        // Kept in the temporary directory; readOutIsReopenedWithoutTheBattery opens the same file
        // again.
        mPage->setArchivePath(mDir.filePath("history.sqlite"));
        mPage->show();
    }

    void cleanupTestCase()
    {
        mPage.reset();
        if (mPack)
            CanService::instance()->closeService();
        mPack.reset();
        mLog.reset();
    }

    void allEventsArriveDecodedAndSaved()
    {
        SimulatedBattery *battery = mPack->batteryAt(1);
        // One more event goes last, so the final row can be checked field by field below.
        battery->recordEvent(114, 2);
        const int stored = battery->eventCount();
        QSignalSpy range(model(), &HistoryEventModel::newProgressRange);
        readAll(1);
        // The count is announced once, and already by the time readAll returns, since this is
        // checked without waiting.
        QCOMPARE(range.count(), 1);
        QCOMPARE(range.at(0).at(0).toInt(), stored);
        QCOMPARE(mPage->progress()->maximum(), stored);
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), stored, 10000);
        QCOMPARE(mPage->progress()->value(), stored);
        QCOMPARE(mPage->progress()->text(), QStringLiteral("%1/%1").arg(stored));

        const QVector<QStringList> shown = rows(*model());
        // Only the events counted before the read are compared.
        QCOMPARE(shown, decoded(storedRecords(battery).mid(0, stored), 1));
        QCOMPARE(shown.last().at(2), QStringLiteral("1"));
        QCOMPARE(shown.last().at(45), QStringLiteral("AFE Communication Error"));
        QCOMPARE(shown.last().at(46), QStringLiteral("2"));
        QCOMPARE(crcErrors(), 0);

        const QString path = mDir.filePath("events.csv");
        model()->OnSaveRecordingData(path);
        // The expected file is built without quoting, which holds only while no shown cell
        // contains a comma, quote or line break.
        QByteArray expected = HistoryEventModel::header().join(',').toUtf8() + "\r\n";
        for (const QStringList &row : shown)
            expected += row.join(',').toUtf8() + "\r\n";
        QCOMPARE(contents(path), expected);
    }

    // A read-out is kept with the battery's codes and shows again, on a page
    // of a later run, as it was read.
    void readOutIsReopenedWithoutTheBattery()
    {
        SimulatedBattery *battery = mPack->batteryAt(2);
        readAll(2);
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), battery->eventCount(), 10000);
        const QVector<QStringList> read = rows(*model());

        // A second page on the same archive file stands for a later run.
        UiHistoryEvents later;
        later.setArchivePath(mDir.filePath("history.sqlite"));
        const QVector<HistoryArchive::Readout> readouts = later.archive()->readouts();
        QVERIFY(!readouts.isEmpty());
        // The test takes the first readout in the list as the one just made.
        const HistoryArchive::Readout &newest = readouts.first();
        QCOMPARE(newest.device, 2);
        // The battery's raw code bytes are compared after dropping NUL characters and surrounding
        // spaces.
        QCOMPARE(newest.batteryCode, QString::fromLatin1(battery->batteryCode()).remove(QChar(0)).trimmed());
        QVERIFY(!newest.batteryCode.isEmpty());
        QCOMPARE(newest.modelCode, QString::fromLatin1(battery->modelCode()).remove(QChar(0)).trimmed());
        QCOMPARE(newest.events, read.size());
        // Read within the last ten minutes.
        QVERIFY(qAbs(newest.readAt.secsTo(QDateTime::currentDateTime())) < 600);
        QVERIFY(later.showReadout(newest.id));
        QCOMPARE(rows(*later.model()), read);

        const QString path = mDir.filePath("reopened.csv");
        later.model()->OnSaveRecordingData(path);
        QByteArray expected = HistoryEventModel::header().join(',').toUtf8() + "\r\n";
        for (const QStringList &row : read)
            expected += row.join(',').toUtf8() + "\r\n";
        QCOMPARE(contents(path), expected);
    }

    void corruptRecordsAreDroppedAndLogged()
    {
        const int stored = mPack->batteryAt(2)->eventCount();
        QSignalSpy progress(model(), &HistoryEventModel::newProgressValue);
        // Every record now fails its check sum, giving one log line per stored event and no rows.
        mPack->setCorruptCrc(true);
        readAll(2);
        QTRY_COMPARE_WITH_TIMEOUT(crcErrors(), stored, 10000);
        mPack->setCorruptCrc(false);
        QCOMPARE(model()->rowCount(), 0);
        // With no row accepted, the only progress value sent is the initial 0.
        QCOMPARE(progress.count(), 1); // the 0 at the start
        QCOMPARE(mPage->progress()->text(), QStringLiteral("0/%1").arg(stored));
        QVERIFY(mLog->lines(WarnLevel).first().startsWith(CrcError + "2 ; recv:  "));
    }

    void lostAnswersEndTheTransferWithCorrectRows()
    {
        SimulatedBattery *battery = mPack->batteryAt(0);
        // Forty events with codes cycling from 51 to 62.
        for (int i = 0; i < 40; ++i)
            battery->recordEvent(quint8(51 + i % 12), 2);
        // About three in ten answers are dropped.
        mPack->setDropAnswersPercent(30);
        QSignalSpy range(model(), &HistoryEventModel::newProgressRange);
        for (int attempt = 0; attempt < 10 && range.isEmpty(); ++attempt)
            readAll(0); // the count answer itself may be lost
        QVERIFY(!range.isEmpty());
        // Waits until the battery stops streaming, then a little longer for frames still in
        // flight.
        QTRY_VERIFY_WITH_TIMEOUT(!battery->isStreaming(), 15000);
        QTest::qWait(300);
        mPack->setDropAnswersPercent(0);

        const QVector<QStringList> all = decoded(storedRecords(battery), 0);
        const QVector<QStringList> shown = rows(*model());
        // Lost parts drop whole records, so fewer rows arrive than were announced.
        QVERIFY(shown.size() < range.last().at(0).toInt());
        int next = 0; // every row shown is a stored event, in order
        for (const QStringList &row : shown) {
            // next only moves forward, so a row matching nothing after the previous match fails
            // the check, whether it is invented or out of order.
            while (next < all.size() && all.at(next) != row)
                ++next;
            QVERIFY2(next < all.size(), qPrintable(row.join(',')));
            ++next;
        }
        // Progress counts the rows received, not the announced total.
        QCOMPARE(mPage->progress()->value(), shown.size());
    }

    void batteryWithoutEventsSaysSo()
    {
        readAll(1);
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), mPack->batteryAt(1)->eventCount(), 10000);
        QVERIFY(model()->rowCount() > 0);
        QCOMPARE(CanService::instance()->clearEvents(1), 0);
        QString text;
        // readAll blocks while its message box is open; this timer fires inside the box's event
        // loop, records the text and closes it.
        QTimer::singleShot(100, [&text] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = box->text();
                box->close();
            }
        });
        readAll(1);
        QCOMPARE(text, QStringLiteral("No history event in the BMS."));
        QCOMPARE(model()->rowCount(), 0); // the transfer was still started
    }

    void batterySilentMidTransferLeavesThePageUsable()
    {
        SimulatedBattery *battery = mPack->batteryAt(0);
        // Two hundred events make the transfer long enough to silence the battery partway through.
        for (int i = 0; i < 200; ++i)
            battery->recordEvent(1, 1);
        readAll(0);
        QTRY_VERIFY_WITH_TIMEOUT(model()->rowCount() >= 10, 5000);
        mPack->setSilent(true);
        // Frames already under way still arrive: take the count once it has
        // stood still for a second (a slow machine delivers them late).
        int received = model()->rowCount();
        QElapsedTimer settling;
        settling.start();
        // Ends once five checks in a row, 200 ms apart, see no change, or after 15 seconds.
        for (int still = 0; still < 5 && settling.elapsed() < 15000;) {
            QTest::qWait(200);
            const int now = model()->rowCount();
            still = now == received ? still + 1 : 0;
            received = now;
        }
        QVERIFY(received < battery->eventCount());
        QTest::qWait(500);
        // Half a second later the count has still not moved.
        QCOMPARE(model()->rowCount(), received);

        // READ ALL again finds no battery: the rows stay, the page answers.
        QElapsedTimer clock;
        clock.start();
        readAll(0);
        // Its own request gives up after about 1 s; clock updates of the silent
        // batteries may wait their turn inside it.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(model()->rowCount(), received);
        mPage->findChildren<QPushButton *>().at(1)->click(); // STOP
        QCOMPARE(model()->rowCount(), received);

        mPack->setSilent(false);
        battery->handle(SimTest::request(0x18450080, "0102"));
        readAll(0);
        // With the battery answering again, a fresh READ ALL brings every stored event.
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), battery->eventCount(), 15000);
    }

    // The simulator program joins the bus with batteries 5 (sound) and 6
    // (every record with a wrong CRC).
    void simulatorProgramBatteries()
    {
        QProcess sound;
        QProcess corrupt;
        for (QProcess *process : {&sound, &corrupt}) {
            // Ids 5 and 6, one battery each, on this test's bus; only the second gets
            // --corrupt-crc.
            const QString id = process == &sound ? "5" : "6";
            QStringList arguments{"--batteries", "1",   "--first-id",  id,
                                  "--period",    "200", "--interface", mBus.interfaceName()};
            if (process == &corrupt)
                arguments << "--corrupt-crc";
            QVERIFY(SimulatorProcess::start(*process, arguments));
        }
        // Both processes must be heard before reading.
        QTRY_VERIFY_WITH_TIMEOUT(SignalValues::instance()->knownDeviceIds().contains(6), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(SignalValues::instance()->knownDeviceIds().contains(5), 10000);

        QSignalSpy range(model(), &HistoryEventModel::newProgressRange);
        readAll(5);
        QCOMPARE(range.count(), 1);
        const int total = range.at(0).at(0).toInt();
        // The test requires at least six stored events from battery 5.
        QVERIFY(total >= 6);
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), total, 10000);
        // Column 2 holds the battery id on every row.
        for (const QStringList &row : rows(*model()))
            QCOMPARE(row.at(2), QStringLiteral("5"));

        // Cleared so crcErrors counts only battery 6's failures.
        mLog->clear();
        readAll(6);
        QCOMPARE(range.count(), 2);
        // One CRC line per announced record, and no rows.
        QTRY_COMPARE_WITH_TIMEOUT(crcErrors(), range.at(1).at(0).toInt(), 10000);
        QCOMPARE(model()->rowCount(), 0);

        for (QProcess *process : {&sound, &corrupt}) {
            process->terminate();
            // Each process gets up to five seconds to exit.
            QVERIFY(process->waitForFinished(5000));
        }
    }

    // A battery in the cold: its sub-zero temperatures are recorded and saved
    // as the negative numbers the live pages show.
    void coldBatteryIsRecordedWithItsSign()
    {
        QProcess cold;
        QVERIFY(SimulatorProcess::start(cold,
                                        {"--batteries", "1", "--first-id", "9", "--period", "200",
                                         "--temperatures", "-40,-5,0", "--interface", mBus.interfaceName()}));
        // Waits until value 107 of battery 9 reads -5, so live values from the cold battery have
        // arrived.
        QTRY_COMPARE_WITH_TIMEOUT(SignalValues::instance()->value(9, 107).toInt(), -5, 10000);

        RealTimeRecordingTableModel recording;
        recording.setFolder(mDir.path());
        recording.OnStartRecording(9);
        recording.OnStopRecording();
        // The slot is reached by name through the meta-object; invokeMethod returns false, failing
        // the test, if no such invokable exists.
        QVERIFY(QMetaObject::invokeMethod(&recording, "OnTimerTimeout"));
        const QString path = mDir.filePath("cold.csv");
        recording.OnSaveRecordingData(path);
        cold.terminate();
        QVERIFY(cold.waitForFinished(5000));

        // The first data line, with its trailing CR removed by chopped(1).
        const QList<QByteArray> fields = contents(path).split('\n').at(1).chopped(1).split(',');
        QCOMPARE(fields.size(), 66);
        const QList<QByteArray> expected = {"0", "3",   "-40", "1", "-40", "-5",
                                            "0", "-40", "-5",  "0", "-40", "-5"};
        QCOMPARE(fields.mid(29, 12), expected); // MaxCellT, its sensor, MinCellT, its sensor, Temp1 to Temp8
        // The model shows the same text that was saved.
        for (int column = 29; column < 41; ++column)
            QCOMPARE(recording.data(recording.index(0, column)).toString(), QString(fields.at(column)));
    }

    // Battery 1's events are on the page when the user chooses battery 2:
    // DELETE ALL names battery 2, and only battery 2 is asked to clear, as
    // a plain client on the bus sees.
    void deleteAllClearsTheBatteryShown()
    {
        mPack->batteryAt(1)->recordEvent(114, 2);
        readAll(1);
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), mPack->batteryAt(1)->eventCount(), 10000);
        // Battery 1's count is kept to prove the clear does not touch it.
        const int keptByOne = mPack->batteryAt(1)->eventCount();
        mPack->batteryAt(2)->recordEvent(114, 2);
        std::unique_ptr<QCanBusDevice> client(
            QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), mBus.interfaceName()));
        QVERIFY(client && client->connectDevice());
        // Waits until the bus forwards frames to the new client before anything is sent.
        QVERIFY(BusMembership::waitUntilForwarded(*client, mBus.interfaceName()));
        QList<quint32> clears;
        connect(client.get(), &QCanBusDevice::framesReceived, this, [&] {
            while (client->framesAvailable() > 0) {
                const quint32 id = client->readFrame().frameId();
                // Keeps frames whose top 16 bits are 0x1846 and low byte 0x80, whatever the
                // address byte in bits 8 to 15.
                if (id >> 16 == 0x1846 && (id & 0xFF) == 0x80)
                    clears << id;
            }
        });

        // Battery 2 is chosen without reading it, so the page still shows battery 1's rows.
        mPage->Slot_ShowMonitorData(2);
        QPushButton *deleteAll = mPage->findChildren<QPushButton *>().at(3);
        QCOMPARE(deleteAll->text(), QStringLiteral("DELETE ALL"));
        QString asked;
        // The first answer is No and must send nothing, since exactly one clear is expected below.
        for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
            QTimer::singleShot(100, [&asked, answer] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    asked = box->text();
                    box->button(answer)->click();
                }
            });
            deleteAll->click();
            QCOMPARE(asked, QStringLiteral("Delete all history events stored in battery 02?"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(clears.size(), 1, 5000);
        // The address byte is 02, battery 2.
        QCOMPARE(clears.first(), 0x18460280u);
        QCOMPARE(mPack->batteryAt(2)->eventCount(), 0);
        QCOMPARE(mPack->batteryAt(1)->eventCount(), keptByOne);
        QCOMPARE(model()->rowCount(), 0);
    }

    // A record split wrongly on the bus (a part lost, or a new start over an
    // unfinished one) is dropped with a log line each, as a bad record is.
    void badlySplitRecordsAreLogged()
    {
        std::unique_ptr<QCanBusDevice> client(
            QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), mBus.interfaceName()));
        QVERIFY(client && client->connectDevice());
        QVERIFY(BusMembership::waitUntilForwarded(*client, mBus.interfaceName()));
        const QString dropped =
            QStringLiteral("CanService::onEventPart: badly split history record dropped for slave: 1");
        const int before = int(mLog->lines(WarnLevel).count(dropped));
        // Each part carries its number in byte 0 and fixed filler in the other seven bytes.
        const auto part = [&client](int number) {
            QCanBusFrame frame(0x18458001, QByteArray(1, char(number)) + QByteArray(7, '\x11'));
            frame.setExtendedFrameFormat(true);
            client->writeFrame(frame);
        };
        // The sequence skips part 5 and later restarts at 0 after only 0, 1, 2; exactly two new
        // drop lines must follow.
        for (int number : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 0, 1, 2, 0})
            part(number);
        QTRY_COMPARE_WITH_TIMEOUT(int(mLog->lines(WarnLevel).count(dropped)) - before, 2, 5000);
    }

    void liveRecordingIsSavedWithItsColumns()
    {
        RealTimeRecordingTableModel recording;
        recording.setFolder(mDir.path());
        recording.OnStartRecording(2);
        // A loaded machine may take more rows before it looks: every row is checked.
        QTRY_VERIFY_WITH_TIMEOUT(recording.rowCount() >= 2, 6000);
        recording.OnStopRecording();
        const int rows = recording.rowCount();
        const QString path = mDir.filePath("live.csv");
        recording.OnSaveRecordingData(path);

        const QList<QByteArray> lines = contents(path).split('\n');
        // The file ends with CRLF, so splitting on '\n' leaves one empty piece after the header
        // and the rows.
        QCOMPARE(lines.size(), rows + 2);
        QCOMPARE(lines.at(0), RealTimeRecordingTableModel::header().join(',').toUtf8() + '\r');
        for (int row = 0; row < rows; ++row) {
            QVERIFY(lines.at(row + 1).endsWith('\r'));
            const QList<QByteArray> fields = lines.at(row + 1).chopped(1).split(',');
            QCOMPARE(fields.size(), 66);
            // The first column holds today's date at midnight.
            QCOMPARE(fields.at(0), QDate::currentDate().toString("yyyy-MM-dd 00:00:00").toUtf8());
            // Column 2 is the battery id.
            QCOMPARE(fields.at(2).toDouble(), 2.0);
            for (int column = 3; column < 66; ++column)
                QCOMPARE(QString(fields.at(column)), recording.data(recording.index(row, column)).toString());
            const double voltage = fields.at(3).toDouble(); // a 16-cell LFP pack
            QVERIFY2(voltage > 40 && voltage < 60, fields.at(3));
            const double cell = fields.at(13).toDouble();
            QVERIFY2(cell > 2.5 && cell < 3.7, fields.at(13));
            QCOMPARE(fields.at(44), QByteArray("1")); // main relay closed
        }
    }
};

// QTEST_MAIN rather than the GUI-less form, since the page and its message boxes need a
// QApplication.
QTEST_MAIN(TestHistoryBus)
#include "tst_historybus.moc"
