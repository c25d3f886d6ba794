/*
 * Checks how AppConfig reads config.txt in a given folder as an INI file, where the language,
 * product and title keys each get a default when absent or not recognised, and the test expects
 * the corrected value written back. Each case works in its own QTemporaryDir. It seeds the file
 * through store before AppConfig is built and reads it back through stored afterwards, so both
 * helpers must use the same file name and INI format as AppConfig. A custom title must leave the
 * file untouched, both byte for byte and in modification time.
 */
#include "AppConfig.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestAppConfig : public QObject
{
    Q_OBJECT

private:
    // The QSettings object writes its change to disk when it is destroyed at the closing brace, so
    // the file is complete before any AppConfig reads it.
    static void store(const QString &dir, const QString &key, const QString &value)
    {
        QSettings settings(dir + QStringLiteral("/config.txt"), QSettings::IniFormat);
        settings.setValue(key, value);
    }
    static QString stored(const QString &dir, const QString &key)
    {
        QSettings settings(dir + QStringLiteral("/config.txt"), QSettings::IniFormat);
        return settings.value(key).toString();
    }

private slots:
    void missingFileIsCreatedWithDefaults()
    {
        QTemporaryDir dir;
        const AppConfig config(dir.path());
        // Building AppConfig does not yet put the file on disk; the checks below expect it to
        // exist with defaults once the getters have run.
        QVERIFY(!QFile::exists(config.filePath()));

        QVERIFY(!config.isChinese());
        // The window title is the stored title plus a space and a version suffix;
        // customTitleIsKeptAndFileUnchanged checks the same rule with a custom title.
        QCOMPARE(config.windowTitle(), QStringLiteral("ORVALIX_Upper_Computer V1.03.11"));
        QVERIFY(!config.isProductMode());

        QCOMPARE(stored(dir.path(), "language"), QStringLiteral("0"));
        QCOMPARE(stored(dir.path(), "title"), QStringLiteral("ORVALIX_Upper_Computer"));
        QCOMPARE(stored(dir.path(), "product"), QStringLiteral("0"));
        QFile file(config.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The keys must sit in the INI [General] group, which is where QSettings puts keys written
        // outside any named group.
        QVERIFY(file.readAll().startsWith("[General]"));
    }

    // Only the exact string "1" selects Chinese; each other value in these rows reads as English
    // and is rewritten to "0".
    void language_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("afterwards");
        QTest::newRow("1 selects Chinese") << "1" << true << "1";
        QTest::newRow("0 stays") << "0" << false << "0";
        QTest::newRow("2 rewritten") << "2" << false << "0";
        QTest::newRow("cn rewritten") << "cn" << false << "0";
        QTest::newRow("empty rewritten") << "" << false << "0";
    }
    void language()
    {
        QFETCH(QString, value);
        QFETCH(bool, chinese);
        QFETCH(QString, afterwards);
        QTemporaryDir dir;
        store(dir.path(), "language", value);
        // The temporary AppConfig is destroyed at the end of this statement, and the rewrite must
        // be on disk by the next line.
        QCOMPARE(AppConfig(dir.path()).isChinese(), chinese);
        QCOMPARE(stored(dir.path(), "language"), afterwards);
    }

    // The product value must be exactly "1", with no trimming and no yes/no parsing; rejected
    // values are rewritten to "0".
    void product_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("productMode");
        QTest::addColumn<QString>("afterwards");
        QTest::newRow("1 is production mode") << "1" << true << "1";
        QTest::newRow("leading blank is not") << " 1" << false << "0";
        QTest::newRow("yes is not") << "yes" << false << "0";
    }
    void product()
    {
        QFETCH(QString, value);
        QFETCH(bool, productMode);
        QFETCH(QString, afterwards);
        QTemporaryDir dir;
        store(dir.path(), "product", value);
        QCOMPARE(AppConfig(dir.path()).isProductMode(), productMode);
        QCOMPARE(stored(dir.path(), "product"), afterwards);
    }

    void customTitleIsKeptAndFileUnchanged()
    {
        QTemporaryDir dir;
        store(dir.path(), "title", "Line 3 Tester");
        const QString path = dir.path() + QStringLiteral("/config.txt");
        // The time and raw bytes are captured before AppConfig runs, so any rewrite would show up,
        // even one with identical content.
        const QDateTime before = QFileInfo(path).lastModified();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        file.close();

        QCOMPARE(AppConfig(dir.path()).windowTitle(), QStringLiteral("Line 3 Tester V1.03.11"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), contents);
        QCOMPARE(QFileInfo(path).lastModified(), before);
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_appconfig.moc"
