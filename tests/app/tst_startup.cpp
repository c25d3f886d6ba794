/*
 * Runs the Startup steps once in initTestCase, against a private folder whose config sets language
 * to "1", then checks what they leave behind. That is the language table held by Utils, the banner
 * lines in logs.txt, and the application's palette and style sheet. These steps act on shared
 * state in the process (the Utils singleton, translators parented to qApp, qApp's style), so the
 * later tests observe what initTestCase left. languageChoice deletes translators before and after
 * each row so that rows do not see each other's translations.
 */
#include "AppConfig.h"
#include "Startup.h"
#include "Utils.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

// Runs the start-up steps in a private folder and looks at what they leave.
class TestStartup : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the config and logs.txt written in initTestCase stay
    // readable by the later tests.
    QTemporaryDir mDir;

    QStringList logLines() const
    {
        QFile file(mDir.path() + QStringLiteral("/logs.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        // Empty lines are dropped, so a trailing newline adds no entry. A missing file gives an
        // empty list, which bannerReachesLogFileInOrder rejects with its size check.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        QSettings(mDir.path() + QStringLiteral("/config.txt"), QSettings::IniFormat)
            .setValue(QStringLiteral("language"), QStringLiteral("1"));
        Startup startup(*qApp, mDir.path());
        // chooseLanguage runs before installLogging, and bannerReachesLogFileInOrder checks that
        // nothing about loading the language reached the log.
        startup.chooseLanguage();
        startup.installLogging();
        startup.writeBanner();
        startup.installStyleSheet();
    }

    void chineseSelectsTranslationAndLanguageTable()
    {
        QCOMPARE(Utils::instance().language(), 1);
        QCOMPARE(Utils::instance().text(13), QString::fromUtf8("其它设置"));
    }

    void bannerReachesLogFileInOrder()
    {
        const QStringList lines = logLines();
        // Each line is "INFO", two spaces, an ISO time with milliseconds and a space, then the
        // message, which is captured for comparison.
        const QRegularExpression format(
            QStringLiteral("^INFO  \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
        QStringList messages;
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = format.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            messages << match.captured(1);
        }
        const QString hyphens(74, QLatin1Char('-'));
        QVERIFY(messages.size() >= 10);
        // Every message keeps its trailing space; the first six are three "!" lines, a rule of 74
        // hyphens, the program name and the version.
        QCOMPARE(messages.mid(0, 6),
                 QStringList({"! ", "! ", "! ", hyphens + " ", "ORVALIX Upper Computer ", "V1.03.11 "}));
        // The message at index 6 is a time stamp: a three-letter month, the day padded to two
        // places, the year, three spaces, then the time.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [ \\d]\\d \\d{4}   \\d\\d:\\d\\d:\\d\\d $"))
                .match(messages.at(6))
                .hasMatch(),
            qPrintable(messages.at(6)));
        QCOMPARE(messages.mid(7, 3),
                 QStringList({hyphens + " ", "main: application start! ", "loading css file... "}));
        QVERIFY(!lines.join('\n').contains(QLatin1String("loading language")));
    }

    void styleSheetGivesPaletteAndLook()
    {
        QCOMPARE(qApp->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(qApp->styleSheet().startsWith(QLatin1String("QPalette{background:#ffffff;}")));
    }

    void languageChoice_data()
    {
        QTest::addColumn<QVariant>("configured"); // invalid: no key
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("afterwards");
        QTest::newRow("1") << QVariant("1") << true << "1";
        QTest::newRow("missing") << QVariant() << false << "0";
        QTest::newRow("0") << QVariant("0") << false << "0";
        QTest::newRow("2") << QVariant("2") << false << "0";
        QTest::newRow("cn") << QVariant("cn") << false << "0";
        QTest::newRow("empty") << QVariant("") << false << "0";
        QTest::newRow("blank before 1") << QVariant(" 1") << false << "0";
    }
    void languageChoice()
    {
        QFETCH(QVariant, configured);
        QFETCH(bool, chinese);
        QFETCH(QString, afterwards);
        // Deleting a QTranslator also uninstalls it, so this drops those left by initTestCase or
        // an earlier row, and the STATUS lookup reflects only this row.
        qDeleteAll(qApp->findChildren<QTranslator *>());
        QTemporaryDir dir;
        const QString config = dir.path() + QStringLiteral("/config.txt");
        // An invalid QVariant leaves the key out entirely (the "missing" row), and chooseLanguage
        // is then expected to write "0".
        if (configured.isValid())
            QSettings(config, QSettings::IniFormat).setValue(QStringLiteral("language"), configured);

        Startup(*qApp, dir.path()).chooseLanguage();
        QCOMPARE(Utils::instance().language(), chinese ? 1 : 0);
        QCOMPARE(QCoreApplication::translate("UiBaseInfo", "STATUS"),
                 chinese ? QString::fromUtf8("状态") : QStringLiteral("STATUS"));
        QCOMPARE(QSettings(config, QSettings::IniFormat).value(QStringLiteral("language")).toString(),
                 afterwards);
        // Cleans up again so that later tests do not run with a Chinese translator installed.
        qDeleteAll(qApp->findChildren<QTranslator *>());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
