/*
 * Checks CsvFile's line format, its error logging, and its rule that an existing target is
 * replaced only by a committed file. Output must be UTF-8 with CRLF line ends and no byte-order
 * mark. A field is quoted when it holds a comma, a quote or a line break. Failures go to the
 * Logger and are read back at warn level through LogCapture. writeTable is tested once with an
 * unopenable path, and once under a FileSizeLimit that makes writes fail as on a full disk. After
 * that failure the old file must survive, and the same call must succeed once the limit is lifted.
 */
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "history/CsvFile.h"
#include "logging/Log.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace Logging;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A missing file reads as a marker text rather than an empty array, so it cannot match an
    // expected empty result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestCsvFile : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    LogCapture mLog;

private slots:
    void initTestCase() { Logger::instance().setLevel(TraceLevel); }
    // Cleared before each test, so the warn-line comparisons see only the lines this test
    // produced.
    void init() { mLog.clear(); }

    void linesAreUtf8WithCrLfAndNoBom()
    {
        const QString path = mDir.filePath("plain.csv");
        CsvFile file;
        QCOMPARE(file.open(path), 0);
        QCOMPARE(file.appendLine({"Date", "Temp1", "温度"}), 0);
        // Each line is in the (temporary) file as soon as the call returns.
        QCOMPARE(file.appendLine({"1.5", "-40", ""}), 0);
        QCOMPARE(file.commit(), 0);
        // The two CJK characters appear as their six UTF-8 bytes, and "Date" starts the file with
        // nothing before it.
        QCOMPARE(contents(path), QByteArray("Date,Temp1,\xe6\xb8\xa9\xe5\xba\xa6\r\n1.5,-40,\r\n"));
    }

    void fieldsThatWouldSplitARowAreQuoted_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain numbers untouched") << QStringList{"12.3", "-1.0", "0"} << "12.3,-1.0,0\r\n";
        QTest::newRow("comma") << QStringList{"a,b", "c"} << "\"a,b\",c\r\n";
        // The field is wrapped in quotes and each inner quote is doubled.
        QTest::newRow("quote doubled") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"\r\n";
        QTest::newRow("line break") << QStringList{"two\r\nlines", "x"} << "\"two\r\nlines\",x\r\n";
        // Two empty fields are left unquoted and give just the separator.
        QTest::newRow("empty fields") << QStringList{"", ""} << ",\r\n";
    }
    void fieldsThatWouldSplitARowAreQuoted()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, line);
        QCOMPARE(CsvFile::line(fields), line);
    }

    void openFailureIsLogged()
    {
        const QString path = mDir.filePath("no/such/folder/x.csv");
        CsvFile file;
        QCOMPARE(file.open(path), -1);
        // The expected text keeps the two spaces between the colon and the path.
        QCOMPARE(mLog.lines(WarnLevel), QStringList{"CsvFile::open: failed to open file:  " + path});
        QCOMPARE(file.appendLine({"a"}), -1);
        QCOMPARE(mLog.lines(WarnLevel).last(), QStringLiteral("CsvFile::appendLine: file not open yet."));
        // writeTable fails at the open step here, before any row function would be needed.
        QCOMPARE(CsvFile::writeTable(path, {"h"}, 0, nullptr), CsvFile::OpenFailed);
    }

    void uncommittedFileLeavesTargetAlone()
    {
        const QString path = mDir.filePath("kept.csv");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
        old.close();
        {
            CsvFile file;
            QCOMPARE(file.open(path), 0);
            QCOMPARE(file.appendLine({"new"}), 0);
        } // as if the program died before the last row
        QCOMPARE(contents(path), QByteArray("old\r\n"));
        // Only kept.csv remains, so the uncommitted file left nothing else behind that matches
        // kept*.
        QCOMPARE(QDir(mDir.path()).entryList({"kept*"}, QDir::Files), QStringList{"kept.csv"});
    }

    void fullDiskFailsTheSaveAndKeepsTheOldFile()
    {
#ifndef HAVE_FILE_SIZE_LIMIT
        QSKIP("no file size limit on this system");
#else
        QTemporaryDir dir;
        const QString path = dir.filePath("full.csv");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
        old.close();
        // Each row is a number and 40 characters, so 1000 rows come to well over the 4096-byte
        // limit set below.
        const auto row = [](int i) { return QStringList{QString::number(i), QString(40, 'x')}; };
        int result = 0;
        {
            // The limit lives only in this block and is lifted again before the second writeTable
            // call.
            FileSizeLimit limit(4096);
            result = CsvFile::writeTable(path, {"n", "text"}, 1000, row);
        }
        QCOMPARE(result, CsvFile::WriteFailed);
        QCOMPARE(contents(path), QByteArray("old\r\n"));
        // The failed write leaves no other file in the directory.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"full.csv"});
        // The failure is reported by appendLine, the first warning of this test.
        QVERIFY(mLog.lines(WarnLevel).first().startsWith("CsvFile::appendLine: failed to write file:  "));

        QCOMPARE(CsvFile::writeTable(path, {"n", "text"}, 1000, row), CsvFile::Written);
        // A header plus 1000 rows gives 1001 line ends.
        QCOMPARE(contents(path).count('\n'), 1001);
#endif
    }
};

QTEST_GUILESS_MAIN(TestCsvFile)
#include "tst_csvfile.moc"
