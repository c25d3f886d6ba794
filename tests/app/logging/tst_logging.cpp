/*
 * Tests the logging library: message formatting, the level filter, functor destinations, file
 * destinations with size rotation, handling of a full disk, writes from several threads, and the
 * TCP viewer destination. A functor destination registered with the global Logger in initTestCase
 * collects every logged message into mCaptured, which init clears before each test. StderrCapture
 * redirects std::cerr so tests can read the library's own error reports. FileSizeLimit simulates a
 * full disk through RLIMIT_FSIZE. HeldFilesRotation refuses to remove or rename chosen files, so
 * rotation can be tested against files that cannot be moved.
 */
#include "logging/DestinationFactory.h"
#include "logging/FileDestination.h"
#include "logging/FunctorDestination.h"
#include "logging/Log.h"
#include "logging/NetworkDestination.h"
#include "logging/SizeRotationStrategy.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>

using namespace Logging;

namespace {

// An unreadable file yields "<missing>", so a comparison fails visibly instead of matching empty
// text.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // On failure QVERIFY returns from this helper only, so the calling test carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

LogMessage line(const QString &text)
{
    return LogMessage(text, QDateTime::currentDateTimeUtc(), InfoLevel);
}

// Listening on port 0 makes the system pick a free port. The probe closes when it returns, leaving
// the port free for the destination to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Collects what the destinations write to the standard error stream.
class StderrCapture
{
public:
    // mText is declared before mOld, so it is already constructed when its buffer is swapped into
    // std::cerr here; the destructor puts the old buffer back.
    StderrCapture() : mOld(std::cerr.rdbuf(mText.rdbuf())) {}
    ~StderrCapture() { std::cerr.rdbuf(mOld); }
    QString text() const { return QString::fromStdString(mText.str()); }
    int lineCount() const { return text().count('\n'); }

private:
    std::ostringstream mText;
    std::streambuf *mOld;
};

// What the system says when a write goes past the size limit below.
QString tooLarge()
{
    // EFBIG is the error a write gets once it passes RLIMIT_FSIZE while SIGXFSZ is ignored.
    return QString::fromLocal8Bit(std::strerror(EFBIG));
}

// Lets the log file grow only up to a size, as a full disk would.
class FileSizeLimit
{
public:
    FileSizeLimit()
    {
        // Without ignoring SIGXFSZ, a write past the limit would kill the process instead of
        // failing with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &mOriginal);
    }
    // Restoring on destruction keeps a failed test from leaving later tests with a tiny size
    // limit.
    ~FileSizeLimit() { lift(); }
    void limitTo(rlim_t bytes)
    {
        // Only the soft limit changes; starting from the saved limits leaves the hard limit as it
        // was.
        rlimit limit = mOriginal;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    void lift() { setrlimit(RLIMIT_FSIZE, &mOriginal); }

private:
    rlimit mOriginal;
};

// Files "held open by a viewer": they can be neither removed nor renamed,
// and nothing can be renamed onto them.
class HeldFilesRotation : public SizeRotationStrategy
{
public:
    // Held names are matched by file name only, so "logs.txt.2" matches that file in any
    // directory.
    explicit HeldFilesRotation(const QStringList &held) : mHeld(held.begin(), held.end()) {}
    bool removeFile(const QString &name) override
    {
        return !isHeld(name) && SizeRotationStrategy::removeFile(name);
    }
    bool renameFile(const QString &oldName, const QString &newName) override
    {
        // Every rename attempt is counted, refused ones included, so tests can bound how often
        // rotation retries.
        ++renames;
        return !isHeld(oldName) && !isHeld(newName) && SizeRotationStrategy::renameFile(oldName, newName);
    }
    int renames = 0;

private:
    bool isHeld(const QString &name) const { return mHeld.count(QFileInfo(name).fileName()) > 0; }
    std::set<QString> mHeld;
};

} // namespace

class MessageReceiver : public QObject
{
    Q_OBJECT
public:
    QStringList messages;
public slots:
    void onMessage(const LogMessage &message) { messages << message.message; }
};

class TestLogging : public QObject
{
    Q_OBJECT

private:
    // Receives every message the Logger sends to the functor destination in every test; init
    // clears it.
    QList<LogMessage> mCaptured;
    DestinationPtr mCapture;

private slots:
    void initTestCase()
    {
        mCapture =
            DestinationFactory::makeFunctorDestination([this](const LogMessage &m) { mCaptured << m; });
        Logger::instance().addDestination(mCapture);
    }
    void init() { mCaptured.clear(); }
    void cleanupTestCase() { Logger::instance().removeDestination(mCapture); }

    void formatsTagTimeAndMessage_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("tag");
        QTest::newRow("trace") << 0 << "TRACE";
        QTest::newRow("info") << 2 << "INFO ";
        QTest::newRow("warn") << 3 << "WARN ";
        QTest::newRow("fatal") << 5 << "FATAL";
        // Off (6) has an empty tag, so the line starts with a single space. Levels out of range, 7
        // and -1, fall back to "INFO ".
        QTest::newRow("off") << 6 << "";
        QTest::newRow("seven") << 7 << "INFO ";
        QTest::newRow("negative") << -1 << "INFO ";
    }
    void formatsTagTimeAndMessage()
    {
        QFETCH(int, level);
        QFETCH(QString, tag);
        const QDateTime time(QDate(2023, 1, 30), QTime(11, 4, 11, 7), Qt::UTC);
        const LogMessage message(QStringLiteral("text"), time, level);
        // The stamp is printed in local time, so the expected text is built the same way and holds
        // in any time zone.
        const QString local = time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
        QCOMPARE(message.formatted, tag + ' ' + local + QStringLiteral(" text"));
    }

    void streamsLikeQDebug()
    {
        Logger::instance().setLevel(TraceLevel);
        LOG_INFO() << "Class::method: value:" << 42 << QStringLiteral("a\"b");
        QCOMPARE(mCaptured.size(), 1);
        // QDebug-style streaming separates items with spaces, quotes and escapes QString values,
        // and leaves a trailing space.
        QCOMPARE(mCaptured.first().message, QStringLiteral("Class::method: value: 42 \"a\\\"b\" "));
        QCOMPARE(mCaptured.first().time.timeSpec(), Qt::UTC);
    }

    void levelFilter_data()
    {
        QTest::addColumn<int>("loggerLevel");
        QTest::addColumn<int>("lineLevel");
        QTest::addColumn<bool>("kept");
        // A line is kept when its level is at least the logger's. Off (6) still keeps a level-6
        // line, and 9 drops everything.
        QTest::newRow("trace keeps trace") << 0 << 0 << true;
        QTest::newRow("info drops debug") << 2 << 1 << false;
        QTest::newRow("info keeps info") << 2 << 2 << true;
        QTest::newRow("warn keeps fatal") << 3 << 5 << true;
        QTest::newRow("off drops fatal") << 6 << 5 << false;
        QTest::newRow("off keeps off") << 6 << 6 << true;
        QTest::newRow("above off drops everything") << 9 << 6 << false;
    }
    void levelFilter()
    {
        QFETCH(int, loggerLevel);
        QFETCH(int, lineLevel);
        QFETCH(bool, kept);
        Logger::instance().setLevel(loggerLevel);
        ORVALIX_LOG(lineLevel) << "line";
        // Restoring Trace before the comparison keeps a failing QCOMPARE, which returns early,
        // from leaving the filter raised for later tests.
        Logger::instance().setLevel(TraceLevel);
        QCOMPARE(mCaptured.size(), kept ? 1 : 0);
    }

    void traceReachesFunctionButNotSignal()
    {
        FunctorDestination destination([this](const LogMessage &m) { mCaptured << m; });
        QSignalSpy spy(&destination, &FunctorDestination::logMessageReady);
        destination.write(LogMessage(QStringLiteral("t"), QDateTime::currentDateTimeUtc(), TraceLevel));
        destination.write(LogMessage(QStringLiteral("d"), QDateTime::currentDateTimeUtc(), DebugLevel));
        QCOMPARE(mCaptured.size(), 2);
        // Both messages reach the function, but only the debug one is emitted as a signal; trace
        // is withheld from it.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().value<LogMessage>().message, QStringLiteral("d"));
    }

    void functorSignalIsQueuedToReceiver()
    {
        MessageReceiver receiver;
        const DestinationPtr destination =
            DestinationFactory::makeFunctorDestination(&receiver, SLOT(onMessage(LogMessage)));
        destination->write(line(QStringLiteral("queued")));
        // Delivery to the receiver is queued, so nothing has arrived yet; QTRY_COMPARE spins the
        // event loop until it does.
        QVERIFY(receiver.messages.isEmpty());
        QTRY_COMPARE(receiver.messages, QStringList{QStringLiteral("queued")});
    }

    void rotationWithoutBackupsStartsEmptyFile()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/logs.txt");
        // Rotation on, an 80-byte limit and no backups. The line that crosses the limit ends up
        // alone in the file, and no ".1" is created.
        const DestinationPtr file = DestinationFactory::makeFileDestination(path, true, 80, 0);
        QVERIFY(file->isValid());
        file->write(line(QStringLiteral("first")));
        file->write(line(QStringLiteral("second")));
        QVERIFY(readFile(path).contains(QLatin1String("first")));
        file->write(line(QStringLiteral("third pushes it over")));
        QCOMPARE(readFile(path).count('\n'), 1);
        QVERIFY(readFile(path).contains(QLatin1String("third")));
        QVERIFY(!QFile::exists(path + QStringLiteral(".1")));
    }

    void rotationShiftsTwoBackups()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/logs.txt");
        writeFile(path, "current\n");
        writeFile(path + ".1", "older\n");
        writeFile(path + ".2", "oldest\n");
        // The 8-byte "current" file plus the new line exceed 20 bytes. So .1 moves to .2, "oldest"
        // is gone, the current file becomes .1 and the new line starts a fresh file.
        const DestinationPtr file = DestinationFactory::makeFileDestination(path, true, 20, 2);
        file->write(line(QStringLiteral("new line over the limit")));
        QCOMPARE(readFile(path + ".2"), QStringLiteral("older\n"));
        QCOMPARE(readFile(path + ".1"), QStringLiteral("current\n"));
        QVERIFY(readFile(path).endsWith(QLatin1String("new line over the limit\n")));
        QVERIFY(!QFile::exists(path + ".3"));
    }

    void backupCountIsCappedAtTen()
    {
        SizeRotationStrategy strategy;
        strategy.setBackupCount(25);
        QCOMPARE(strategy.backupCount(), 10);

        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/logs.txt");
        const DestinationPtr file = DestinationFactory::makeFileDestination(path, true, 1, 25);
        for (int i = 0; i < 14; ++i)
            file->write(line(QStringLiteral("line %1").arg(i)));
        QVERIFY(QFile::exists(path + ".10"));
        QVERIFY(!QFile::exists(path + ".11"));
        QVERIFY(readFile(path).contains(QLatin1String("line 13")));
        QVERIFY(readFile(path + ".1").contains(QLatin1String("line 12")));
        QVERIFY(readFile(path + ".10").contains(QLatin1String("line 3")));
    }

    void backupRenameFailureStillMovesTheLog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logs.txt"));
        writeFile(path, "current\n");
        writeFile(path + ".1", "older\n");
        writeFile(path + ".2", "held\n");
        // Holding .2 makes the .1 to .2 rename fail, which is reported on stderr. The current file
        // is still moved to .1 and the new line starts a fresh log.
        auto rotation = std::make_unique<HeldFilesRotation>(QStringList{QStringLiteral("logs.txt.2")});
        rotation->setMaximumSizeInBytes(20);
        rotation->setBackupCount(2);
        StderrCapture stderrText;
        FileDestination file(path, std::move(rotation));
        file.write(line(QStringLiteral("new line over the limit")));
        QVERIFY(stderrText.text().contains(
            QStringLiteral("Log: could not rename backup %1.1 to %1.2").arg(path)));
        QCOMPARE(readFile(path + ".2"), QStringLiteral("held\n"));
        QCOMPARE(readFile(path + ".1"), QStringLiteral("current\n"));
        QVERIFY(readFile(path).endsWith(QLatin1String("new line over the limit\n")));
    }

    void sizeCountsUtf8Bytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("ascii") << QStringLiteral("abc") << 3;
        QTest::newRow("latin") << QStringLiteral("\u00fc\u00e9") << 4;
        QTest::newRow("chinese") << QStringLiteral("\u6e29\u5ea6") << 6;
        // ü and é take 2 UTF-8 bytes each and each CJK character takes 3. The emoji is one code
        // point, two UTF-16 units and 4 bytes.
        QTest::newRow("outside the basic plane") << QStringLiteral("\U0001F600") << 4;
    }
    void sizeCountsUtf8Bytes()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QTemporaryDir dir;
        QFile empty(dir.filePath(QStringLiteral("logs.txt")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        SizeRotationStrategy strategy;
        // Starting on an empty file makes the counted size exactly the message's bytes.
        strategy.beginFile(empty);
        strategy.accountMessage(text);
        strategy.setMaximumSizeInBytes(bytes);
        // Rotation is needed only once the size exceeds the maximum: equal passes, one byte less
        // fails.
        QVERIFY(!strategy.needsRotation());
        strategy.setMaximumSizeInBytes(bytes - 1);
        QVERIFY(strategy.needsRotation());
    }

    void heldBackupKeepsSizeBound_data()
    {
        QTest::addColumn<int>("backups");
        QTest::addColumn<QStringList>("held");
        QTest::newRow("first backup held") << 2 << QStringList{QStringLiteral("logs.txt.1")};
        QTest::newRow("both backups held")
            << 2 << QStringList{QStringLiteral("logs.txt.1"), QStringLiteral("logs.txt.2")};
        // With no backups and the log itself held, the strategy cannot remove the full file.
        QTest::newRow("no backups, log not removable") << 0 << QStringList{QStringLiteral("logs.txt")};
    }
    void heldBackupKeepsSizeBound()
    {
        QFETCH(int, backups);
        QFETCH(QStringList, held);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logs.txt"));
        for (const QString &name : held)
            writeFile(dir.filePath(name), "kept by a viewer\n");
        const qint64 maxSize = 400;
        auto rotation = std::make_unique<HeldFilesRotation>(held);
        rotation->setMaximumSizeInBytes(maxSize);
        rotation->setBackupCount(backups);
        HeldFilesRotation *strategy = rotation.get();
        StderrCapture stderrText;
        FileDestination file(path, std::move(rotation));

        const int lineCount = 200;
        qint64 written = 0;
        for (int i = 0; i < lineCount; ++i) {
            const LogMessage message = line(QStringLiteral("line %1").arg(i));
            // Counts UTF-8 bytes plus the newline each line adds.
            written += message.formatted.toUtf8().size() + 1;
            file.write(message);
            // Even when rotation fails, the file may exceed the maximum by at most one line. These
            // lines are ASCII, so UTF-16 length equals byte length.
            QVERIFY2(QFileInfo(path).size() <= maxSize + message.formatted.size() + 1,
                     qPrintable(QStringLiteral("after line %1").arg(i)));
        }
        QVERIFY(readFile(path).endsWith(QStringLiteral("line %1\n").arg(lineCount - 1)));
        for (const QString &name : held) {
            if (name != QLatin1String("logs.txt"))
                QCOMPARE(readFile(dir.filePath(name)), QStringLiteral("kept by a viewer\n"));
        }
        // Retried once per filled file, not once per line.
        const int filledFiles = int(written / maxSize) + 1;
        QVERIFY2(strategy->renames <= 2 * filledFiles, qPrintable(QString::number(strategy->renames)));
        QVERIFY2(stderrText.lineCount() <= 4 * filledFiles, qPrintable(stderrText.text()));
    }

    void fullDiskLosesOnlyItsLinesAndSaysSo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logs.txt"));
        StderrCapture stderrText;
        FileSizeLimit disk;
        const DestinationPtr file = DestinationFactory::makeFileDestination(path, true, 1 << 20, 2);
        file->write(line(QStringLiteral("before")));

        // Limiting to the current size makes every further byte fail, so all three lines are lost.
        disk.limitTo(QFileInfo(path).size());
        for (int i = 0; i < 3; ++i)
            file->write(line(QStringLiteral("lost %1").arg(i)));
        disk.lift();
        // Lost lines are not reported while writing still fails; the count is given once writing
        // resumes.
        QVERIFY(!stderrText.text().contains(QLatin1String("lines lost")));

        file->write(line(QStringLiteral("after")));
        file->write(line(QStringLiteral("and on")));
        const QStringList lines = readFile(path).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].endsWith(QLatin1String(" before")));
        // On recovery, a WARN line giving the count of lost lines and the error goes into the file
        // before the next real line.
        QVERIFY2(lines[1].startsWith(QLatin1String("WARN ")) &&
                     lines[1].endsWith(" Log: 3 lines lost here, the log file could not be written: " +
                                       tooLarge()),
                 qPrintable(lines[1]));
        QVERIFY(lines[2].endsWith(QLatin1String(" after")));
        QVERIFY(lines[3].endsWith(QLatin1String(" and on")));
        // The stderr report appears exactly once, with the count of 3 and the path.
        QCOMPARE(stderrText.text().count("Log: 3 lines lost while log file " + path +
                                         " could not be written: " + tooLarge()),
                 1);
    }

    void fullDiskInsideALineKeepsLaterLinesWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logs.txt"));
        StderrCapture stderrText;
        FileSizeLimit disk;
        const DestinationPtr file = DestinationFactory::makeFileDestination(path, true, 1 << 20, 2);
        file->write(line(QStringLiteral("before")));
        // Twenty spare bytes let the next line start but cut it off partway through.
        disk.limitTo(QFileInfo(path).size() + 20);
        file->write(line(QStringLiteral("cut somewhere in its time stamp")));
        disk.lift();
        file->write(line(QStringLiteral("after")));
        const QStringList lines = readFile(path).split('\n');
        // The split gives five parts: "before", the cut fragment, the loss notice, "after" and an
        // empty part after the final newline. So the notice starts on a line of its own.
        QCOMPARE(lines.size(), 5);
        QVERIFY2(
            lines[2].endsWith(" Log: 1 lines lost here, the log file could not be written: " + tooLarge()),
            qPrintable(lines[2]));
        QVERIFY(lines[3].startsWith(QLatin1String("INFO ")));
        QVERIFY(lines[3].endsWith(QLatin1String(" after")));
        QVERIFY2(stderrText.text().contains("Log: could not write log file " + path + ": " + tooLarge()),
                 qPrintable(stderrText.text()));
    }

    void linesFromSeveralThreadsStayWholeAndInOrder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logs.txt"));
        // A 16 MiB limit keeps all 2000 lines in one file, so the check below sees them all.
        const DestinationPtr file = DestinationFactory::makeFileDestination(path, true, 1 << 24, 2);
        Logger::instance().setLevel(TraceLevel);
        Logger::instance().addDestination(file);
        const int threads = 4;
        const int perThread = 500;
        QList<QThread *> workers;
        for (int t = 0; t < threads; ++t) {
            workers << QThread::create([t] {
                for (int i = 0; i < perThread; ++i)
                    LOG_DEBUG() << "Worker::run:" << t << i << "\u6e29";
            });
            workers.last()->start();
        }
        for (QThread *worker : qAsConst(workers)) {
            QVERIFY(worker->wait(10000));
            delete worker;
        }
        // Removing the destination before reading stops further writes to the file.
        Logger::instance().removeDestination(file);

        // next[t] is the next number expected from thread t. Lines must be whole and match the
        // pattern, and each thread's numbers must appear in order.
        QVector<int> next(threads, 0);
        const QRegularExpression pattern(QStringLiteral("^DEBUG \\S+ Worker::run: (\\d) (\\d+) \u6e29 $"));
        const QStringList lines = readFile(path).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), threads * perThread);
        for (const QString &text : lines) {
            const QRegularExpressionMatch match = pattern.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            const int t = match.captured(1).toInt();
            QCOMPARE(match.captured(2).toInt(), next[t]++);
        }
        // The capture destination stayed registered, so it also saw every line.
        QCOMPARE(mCaptured.size(), threads * perThread);
    }

    void nullRotationTruncatesOnOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/plain.txt");
        writeFile(path, "old contents\n");
        // With rotation off, opening truncates the file and no backups appear, even with a 1-byte
        // limit.
        const DestinationPtr file = DestinationFactory::makeFileDestination(path, false, 1, 2);
        file->write(line(QStringLiteral("only")));
        QVERIFY(!readFile(path).contains(QLatin1String("old")));
        QVERIFY(!QFile::exists(path + ".1"));
    }

    void unopenableFileIsInvalidAndHarmless()
    {
        // The directory does not exist, so the destination is invalid; writing to it must still
        // return normally, and its type is unchanged.
        const DestinationPtr file = DestinationFactory::makeFileDestination(
            QStringLiteral("/nonexistent-dir/x/logs.txt"), true, 10, 2);
        QVERIFY(!file->isValid());
        file->write(line(QStringLiteral("lost")));
        QCOMPARE(file->type(), QStringLiteral("file"));
    }

    void networkServesOneViewer()
    {
        const quint16 port = freePort();
        NetworkDestination destination(port);
        QCOMPARE(destination.type(), QStringLiteral("tcp_server"));

        QTcpSocket first;
        first.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(first.waitForConnected(3000));
        // The wait lets the event loop accept the connection before the first write.
        QTest::qWait(100);
        destination.write(line(QStringLiteral("to first")));
        QTRY_VERIFY(first.bytesAvailable() > 0 || first.waitForReadyRead(50));
        QVERIFY(first.readAll().endsWith("to first"));

        QTcpSocket second;
        second.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(second.waitForConnected(3000));
        QByteArray refusal;
        // The comma expression reads on every poll until the server closes the socket, since the
        // refusal text can arrive before the close.
        QTRY_VERIFY_WITH_TIMEOUT(
            (refusal += second.readAll(), second.state() == QAbstractSocket::UnconnectedState), 5000);
        refusal += second.readAll();
        QCOMPARE(
            refusal,
            QByteArray("Logging::NetworkDestination::OnNewClientIncome: a client is already connected."));

        destination.write(line(QStringLiteral("still to first")));
        QTRY_VERIFY(first.bytesAvailable() > 0 || first.waitForReadyRead(50));
        QVERIFY(first.readAll().endsWith("still to first"));
        QCOMPARE(first.state(), QAbstractSocket::ConnectedState);
    }

    void networkViewerThatStopsReadingBoundsWhatWaits()
    {
        NetworkDestination destination(0);
        QTcpSocket viewer;
        // A 1 KiB read buffer makes the viewer stop reading, so the kernel buffers fill and the
        // destination must bound what it queues.
        viewer.setReadBufferSize(1024);
        viewer.connectToHost(QHostAddress::LocalHost, destination.serverPort());
        QVERIFY(viewer.waitForConnected(3000));
        QTest::qWait(100);

        // Far more than the bound plus what the kernel buffers hold.
        const QString filler(1000, QLatin1Char('x'));
        // 40000 lines of about 1 KB each. Processing events every 200 lines lets the destination
        // try to send while writing.
        const int total = 40000;
        for (int i = 0; i < total; ++i) {
            destination.write(line(QStringLiteral("<L>") + filler));
            if (i % 200 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        QVERIFY(destination.droppedLines() > 0);

        // Reading again, the viewer gets every line that was kept and is told
        // how many were dropped.
        viewer.setReadBufferSize(0);
        QByteArray received;
        // Sums the counts given in every drop notice received so far.
        const auto announced = [&received] {
            qint64 sum = 0;
            QRegularExpressionMatchIterator notices =
                QRegularExpression(QStringLiteral("(\\d+) lines dropped while the viewer was not reading\\."))
                    .globalMatch(QString::fromLatin1(received));
            while (notices.hasNext())
                sum += notices.next().captured(1).toLongLong();
            return sum;
        };
        QElapsedTimer clock;
        clock.start();
        // Reads until every line is accounted for, either received or dropped, and the notices
        // cover all drops, or until 20 seconds pass.
        while ((received.count("<L>") + destination.droppedLines() < total ||
                announced() < destination.droppedLines()) &&
               clock.elapsed() < 20000) {
            QTest::qWait(20);
            received += viewer.readAll();
        }
        // Each line either arrives or is counted as dropped, never both, so the two add up to
        // exactly the total.
        QCOMPARE(received.count("<L>") + destination.droppedLines(), qint64(total));
        QCOMPARE(announced(), destination.droppedLines());
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
