#include "logging/DestinationFactory.h"
#include "logging/FileDestination.h"
#include "logging/FunctorDestination.h"
#include "logging/Log.h"
#include "logging/NetworkDestination.h"
#include "logging/SizeRotationStrategy.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace Logging;

namespace {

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
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

LogMessage line(const QString &text)
{
    return LogMessage(text, QDateTime::currentDateTimeUtc(), InfoLevel);
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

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
        const QString local = time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
        QCOMPARE(message.formatted, tag + ' ' + local + QStringLiteral(" text"));
    }

    void streamsLikeQDebug()
    {
        Logger::instance().setLevel(TraceLevel);
        LOG_INFO() << "Class::method: value:" << 42 << QStringLiteral("a\"b");
        QCOMPARE(mCaptured.size(), 1);
        QCOMPARE(mCaptured.first().message, QStringLiteral("Class::method: value: 42 \"a\\\"b\" "));
        QCOMPARE(mCaptured.first().time.timeSpec(), Qt::UTC);
    }

    void levelFilter_data()
    {
        QTest::addColumn<int>("loggerLevel");
        QTest::addColumn<int>("lineLevel");
        QTest::addColumn<bool>("kept");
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
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().value<LogMessage>().message, QStringLiteral("d"));
    }

    void functorSignalIsQueuedToReceiver()
    {
        MessageReceiver receiver;
        const DestinationPtr destination =
            DestinationFactory::makeFunctorDestination(&receiver, SLOT(onMessage(LogMessage)));
        destination->write(line(QStringLiteral("queued")));
        QVERIFY(receiver.messages.isEmpty());
        QTRY_COMPARE(receiver.messages, QStringList{QStringLiteral("queued")});
    }

    void rotationWithoutBackupsStartsEmptyFile()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/logs.txt");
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

    void nullRotationTruncatesOnOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/plain.txt");
        writeFile(path, "old contents\n");
        const DestinationPtr file = DestinationFactory::makeFileDestination(path, false, 1, 2);
        file->write(line(QStringLiteral("only")));
        QVERIFY(!readFile(path).contains(QLatin1String("old")));
        QVERIFY(!QFile::exists(path + ".1"));
    }

    void unopenableFileIsInvalidAndHarmless()
    {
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
        QTest::qWait(100);
        destination.write(line(QStringLiteral("to first")));
        QTRY_VERIFY(first.bytesAvailable() > 0 || first.waitForReadyRead(50));
        QVERIFY(first.readAll().endsWith("to first"));

        QTcpSocket second;
        second.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(second.waitForConnected(3000));
        QByteArray refusal;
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
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
