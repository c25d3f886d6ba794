/*
 * Tests ChartSettings, which keeps the chart's curves and window length in config.txt through
 * AppConfig. Curves are stored as battery/signal/plot triples joined by ";", with "none" for an
 * empty list. The window is stored in seconds. Anything that fails to parse or falls outside the
 * accepted ranges is replaced by the defaults, and the defaults are written back to the file
 * without touching other keys.
 */
#include "AppConfig.h"
#include "charts/ChartSettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The chart's choices live in config.txt beside the other keys.
class TestChartSettings : public QObject
{
    Q_OBJECT

    static QString stored(const QTemporaryDir &dir, const QString &key)
    {
        // Reads the file directly, so the check sees what ChartSettings actually wrote.
        return QSettings(dir.filePath(QStringLiteral("config.txt")), QSettings::IniFormat)
            .value(key)
            .toString();
    }
    static void store(const QTemporaryDir &dir, const QString &key, const QString &value)
    {
        QSettings(dir.filePath(QStringLiteral("config.txt")), QSettings::IniFormat).setValue(key, value);
    }

private slots:
    void choicesRoundTrip()
    {
        QTemporaryDir dir;
        const AppConfig config(dir.path());
        // The setters are called on a const object, so they write through to config.txt rather
        // than changing the object.
        const ChartSettings settings(config);
        const QVector<ChartCurve> curves = {{0, 0, 0}, {2, 1, 1}, {27, 209, 3}, {3, 114, 3}};
        settings.setCurves(curves);
        settings.setWindowSeconds(3600);
        QCOMPARE(stored(dir, QStringLiteral("chartCurves")), QStringLiteral("0/0/0;2/1/1;27/209/3;3/114/3"));
        // A fresh AppConfig reads the file from disk again, proving the values were stored and not
        // only held in memory.
        const ChartSettings reread(AppConfig(dir.path()));
        QCOMPARE(reread.curves(), curves);
        QCOMPARE(reread.windowSeconds(), 3600);

        settings.setCurves({});
        QCOMPARE(stored(dir, QStringLiteral("chartCurves")), QStringLiteral("none"));
        QVERIFY(settings.curves().isEmpty());
    }

    // A file holding only other keys gets both defaults written, while language keeps its value 1.
    void oldFileGetsTheDefaults()
    {
        QTemporaryDir dir;
        store(dir, QStringLiteral("language"), QStringLiteral("1"));
        const AppConfig config(dir.path());
        const ChartSettings settings(config);
        QCOMPARE(settings.curves(), ChartSettings::defaultCurves());
        QCOMPARE(settings.windowSeconds(), ChartSettings::DefaultWindowSeconds);
        QCOMPARE(stored(dir, QStringLiteral("chartCurves")), QStringLiteral("0/0/0;0/1/1"));
        QCOMPARE(stored(dir, QStringLiteral("chartWindow")), QStringLiteral("600"));
        QCOMPARE(stored(dir, QStringLiteral("language")), QStringLiteral("1"));
    }

    // Each value breaks one rule: battery 28, signal 210 or plot 4 is out of range, signs or
    // blanks are rejected, a battery/signal pair may not repeat, a trailing ";" is refused, and
    // nine curves are too many.
    void damagedCurvesFallBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("two fields") << "0/0";
        QTest::newRow("battery 28") << "28/0/0";
        QTest::newRow("signal 210") << "0/210/0";
        QTest::newRow("fifth plot") << "0/0/4";
        QTest::newRow("negative") << "-1/0/0";
        QTest::newRow("blank") << " 0/0/0";
        QTest::newRow("same signal twice") << "1/0/0;1/0/2";
        QTest::newRow("trailing separator") << "0/0/0;";
        QTest::newRow("nine curves") << "0/0/0;0/1/0;0/2/0;0/3/0;0/4/0;0/5/0;0/6/0;0/7/0;0/8/0";
    }
    void damagedCurvesFallBack()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        store(dir, QStringLiteral("chartCurves"), text);
        const AppConfig config(dir.path());
        QCOMPARE(ChartSettings(config).curves(), ChartSettings::defaultCurves());
        QCOMPARE(stored(dir, QStringLiteral("chartCurves")), QStringLiteral("0/0/0;0/1/1"));
    }

    // Only offered lengths are accepted, so 59 and the signed "+60" fall back to 600.
    void damagedWindowFallsBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not offered") << "59";
        QTest::newRow("words") << "ten minutes";
        QTest::newRow("signed") << "+60";
        QTest::newRow("empty") << "";
    }
    void damagedWindowFallsBack()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        store(dir, QStringLiteral("chartWindow"), text);
        const AppConfig config(dir.path());
        QCOMPARE(ChartSettings(config).windowSeconds(), 600);
        QCOMPARE(stored(dir, QStringLiteral("chartWindow")), QStringLiteral("600"));
    }
};

QTEST_GUILESS_MAIN(TestChartSettings)
#include "tst_chartsettings.moc"
