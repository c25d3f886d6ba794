/*
 * Tests how ThresholdSetting loads a comma-separated threshold config. Each case writes its text
 * into a temporary folder and hands the path to loadSetting, then checks the return code, the
 * items kept and the captured log lines. The tables cover line splitting, the per-field number
 * conversion that stores 0 and warns with the failed field names, reloads, a missing file, and the
 * shipped catalogue's layout checked against Utils texts. init clears the capture before each
 * test. Tests that build a ThresholdSetting clear it again, because construction tries the default
 * path and can log.
 */
#include "LogCapture.h"
#include "Utils.h"
#include "can/ThresholdSetting.h"
#include "logging/Log.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Nine fields in the order convertsFields reads them: ordinal, group, group title, row, name,
// unit, default value, parameter index, offset. Ordinals 1, 2 and 3 let loadSetting match each
// item's ordinal to its position.
const QByteArray LineA = "1,0,1,0,14,mV,3550,1,0";
const QByteArray LineB = "2,0,1,1,15,mV,3400,2,0";
const QByteArray LineC = "3,0,1,2,16,s,2,3,0";

} // namespace

class TestThresholdSetting : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole test case, so every writeConfig call truncates and rewrites the same
    // threshold.cfg.
    QTemporaryDir mDir;
    LogCapture mLog;

    // Returns an empty path when the file can't be opened. The QFile closes on return, so the
    // contents are on disk before loadSetting reads them.
    QString writeConfig(const QByteArray &contents)
    {
        const QString path = mDir.filePath(QStringLiteral("threshold.cfg"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(contents);
        return path;
    }

    // If the variable is unset, the path starts at the root folder and the shipped-catalogue tests
    // fail to load.
    static QString shippedPath()
    {
        return qEnvironmentVariable("ORVALIX_BIN_DIR") + QStringLiteral("/setting/threshold.cfg");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        Logging::Logger::instance().setLevel(Logging::TraceLevel);
    }
    void init() { mLog.clear(); }

    void constructorLoadsFromApplicationDir()
    {
        // The test program's folder has no setting/ folder.
        ThresholdSetting setting;
        QVERIFY(setting.items().isEmpty());
        const QString expected = QCoreApplication::applicationDirPath() + "/setting/threshold.cfg";
        QCOMPARE(ThresholdSetting::defaultPath(), expected);
        // Exactly one message is logged, because the test program's folder has no settings. The
        // doubled and trailing spaces are part of the expected text.
        QCOMPARE(mLog.count(), 1);
        QCOMPARE(mLog.messages().at(0),
                 "ThresholdSetting::loadSetting: failed to open config file:  \"" + expected + "\" ");
        // Registration is what lets itemTravelsByValue carry an item inside a QVariant.
        QVERIFY(QMetaType::type("ThresholdSettingItem") != QMetaType::UnknownType);
    }

    // result is 0 on success and -2 at the first line with the wrong field count. count is the
    // number of items kept before loading stopped, and error is the one expected log message, or
    // empty for none.
    void loadSetting_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");

        const QByteArray eight = "4,0,1,3,17,mV,3650,4";
        const QByteArray ten = "4,0,1,3,17,mV,3650,4,0,0";
        // The error names the line without its surrounding blanks, as the 10 fields row shows.
        const auto error = [](const QByteArray &line) {
            return QString("ThresholdSetting::loadSetting: load setting file error:  \"" + line + "\" ");
        };
        QTest::newRow("three lines") << LineA + "\n" + LineB + "\n" + LineC + "\n" << 0 << 3 << "";
        QTest::newRow("no final line end") << LineA + "\n" + LineB << 0 << 2 << "";
        QTest::newRow("crlf") << LineA + "\r\n" + LineB + "\r\n" << 0 << 2 << "";
        QTest::newRow("empty file") << QByteArray() << 0 << 0 << "";
        // An empty line ends the read without an error, so LineC and the rubbish line after it are
        // never parsed: count 2, result 0.
        QTest::newRow("empty third line") << LineA + "\n" + LineB + "\n\n" + LineC + "\nrubbish\n"
                                          << 0 << 2 << "";
        QTest::newRow("blank third line") << LineA + "\n" + LineB + "\n \t \n" + LineC + "\n" << 0 << 2 << "";
        // Loading stops at the bad second line, so only LineA is kept (count 1) and LineC is
        // dropped.
        QTest::newRow("8 fields") << LineA + "\n" + eight + "\n" + LineC + "\n" << -2 << 1 << error(eight);
        QTest::newRow("10 fields") << LineA + "\n" + LineB + "\n  " + ten + " \n" + LineC + "\n"
                                   << -2 << 2 << error(ten);
        // A header line fails the field count at once, so nothing is kept.
        QTest::newRow("header line") << "ordinal;group\n" + LineA + "\n" << -2 << 0 << error("ordinal;group");
    }
    void loadSetting()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, result);
        QFETCH(int, count);
        QFETCH(QString, error);

        ThresholdSetting setting;
        // Cleared after construction so that only messages from this load are compared.
        mLog.clear();
        QCOMPARE(setting.loadSetting(writeConfig(contents)), result);
        QCOMPARE(setting.items().size(), count);
        QCOMPARE(mLog.messages(), error.isEmpty() ? QStringList() : QStringList{error});
        // Ordinals 1..count in order show that items keep file order and that the load stops
        // rather than skips.
        for (int i = 0; i < count; ++i)
            QCOMPARE(setting.items().at(i).ordinal, quint32(i + 1));
    }

    // Every field except unit and default value is unsigned, so a negative number fails there.
    // unconverted lists the failed field names in field order, joined by ", ", inside one warning.
    void convertsFields_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QVariantList>("fields"); // ordinal .. offset, unit as text
        QTest::addColumn<QString>("unconverted"); // named in the warning, empty for none

        // Blanks around the unit are trimmed, so " mV " becomes "mV".
        QTest::newRow("sample line") << QByteArray("7,3,120,0,130, mV ,3650,4,0")
                                     << QVariantList{7u, 3u, 120u, 0u, 130u, "mV", 3650, 4u, 0u} << "";
        QTest::newRow("negative default")
            << QByteArray("9,9,10,3,17,\xe2\x84\x83,-20,52,40")
            << QVariantList{9u, 9u, 10u, 3u, 17u, QString::fromUtf8("℃"), -20, 52u, 40u} << "";
        QTest::newRow("empty unit, blanks around numbers")
            << QByteArray("73 , 12 ,13, 0,20,,0,73 , 0")
            << QVariantList{73u, 12u, 13u, 0u, 20u, "", 0, 73u, 0u} << "";
        // The numbers given as -3, hex, decimal, empty or -40 all fail the unsigned fields, and
        // "abc" fails the signed default. Eight fields become 0 under one warning, while the unit
        // "V" is kept.
        QTest::newRow("no numbers") << QByteArray("x,-3,0x10,1.5,,V,abc,-4,-40")
                                    << QVariantList{0u, 0u, 0u, 0u, 0u, "V", 0, 0u, 0u}
                                    << "ordinal, group, group title, row, name, default value, parameter "
                                       "index, offset";
        // The bytes before the first field don't spoil the ordinal. 4294967295 still fits the
        // 32-bit offset, unlike 4294967296 in a row below.
        QTest::newRow("byte order mark")
            << QByteArray("\xef\xbb\xbf"
                          "5,1,2,3,4,A,-1,255,4294967295")
            << QVariantList{5u, 1u, 2u, 3u, 4u, "A", -1, 255u, 4294967295u} << "";
        QTest::newRow("negative offset") << QByteArray("9,9,10,3,17,C,25,52,-40")
                                         << QVariantList{9u, 9u, 10u, 3u, 17u, "C", 25, 52u, 0u} << "offset";
        QTest::newRow("offset above 32 bits")
            << QByteArray("9,9,10,3,17,C,25,52,4294967296")
            << QVariantList{9u, 9u, 10u, 3u, 17u, "C", 25, 52u, 0u} << "offset";
        // An empty unsigned field counts as unconverted, whereas the empty unit in an earlier row
        // is accepted.
        QTest::newRow("empty parameter index")
            << QByteArray("9,9,10,3,17,C,25,,40") << QVariantList{9u, 9u, 10u, 3u, 17u, "C", 25, 0u, 40u}
            << "parameter index";
        // The default value only takes whole numbers, so 3.5 becomes 0.
        QTest::newRow("decimal default")
            << QByteArray("9,9,10,3,17,V,3.5,52,0") << QVariantList{9u, 9u, 10u, 3u, 17u, "V", 0, 52u, 0u}
            << "default value";
    }
    void convertsFields()
    {
        QFETCH(QByteArray, line);
        QFETCH(QVariantList, fields);
        QFETCH(QString, unconverted);

        ThresholdSetting setting;
        mLog.clear();
        // Unconverted fields never fail the line: the result stays 0 and one item is kept. Only
        // the field count makes a line an error.
        QCOMPARE(setting.loadSetting(writeConfig(line + "\n")), 0);
        QCOMPARE(setting.items().size(), 1);
        const ThresholdSettingItem item = setting.items().at(0);
        QCOMPARE(item.ordinal, fields.at(0).toUInt());
        QCOMPARE(item.group, fields.at(1).toUInt());
        QCOMPARE(item.groupTitle, fields.at(2).toUInt());
        QCOMPARE(item.row, fields.at(3).toUInt());
        QCOMPARE(item.name, fields.at(4).toUInt());
        QCOMPARE(item.unit, fields.at(5).toString());
        QCOMPARE(item.defaultValue, fields.at(6).toInt());
        QCOMPARE(item.parameterIndex, fields.at(7).toUInt());
        QCOMPARE(item.offset, fields.at(8).toUInt());
        QCOMPARE(mLog.lines(Logging::WarnLevel),
                 unconverted.isEmpty()
                     ? QStringList()
                     : QStringList{"ThresholdSetting::loadSetting: fields read as 0, not numbers: \"" +
                                   unconverted + "\" in line: \"" + QString::fromUtf8(line).trimmed() + '"'});
    }

    // Each damaged line gets its own warning, in file order, naming its own field. All four items
    // still load, and nothing reaches the error level.
    void damagedLinesAreNamedAndStillLoad()
    {
        const QByteArray damaged1 = "2,0,1,1,15,C,25,2,-40";
        const QByteArray damaged2 = "4,0,1,3,17,mV,,4,0";
        ThresholdSetting setting;
        mLog.clear();
        QCOMPARE(
            setting.loadSetting(writeConfig(LineA + "\n" + damaged1 + "\n" + LineC + "\n" + damaged2 + "\n")),
            0);
        QCOMPARE(setting.items().size(), 4);
        const QStringList warnings = mLog.lines(Logging::WarnLevel);
        QCOMPARE(warnings.size(), 2);
        QVERIFY(warnings.at(0).endsWith(QString("\"offset\" in line: \"" + damaged1 + '"')));
        QVERIFY(warnings.at(1).endsWith(QString("\"default value\" in line: \"" + damaged2 + '"')));
        QCOMPARE(mLog.lines(Logging::ErrorLevel), QStringList());
    }

    void reloadReplacesAndMissingFileKeeps()
    {
        ThresholdSetting setting;
        QCOMPARE(setting.loadSetting(writeConfig(LineA + "\n" + LineB + "\n" + LineC + "\n")), 0);
        // The second load replaces the three items instead of appending, leaving only ordinal 3.
        QCOMPARE(setting.loadSetting(writeConfig(LineC + "\n")), 0);
        QCOMPARE(setting.items().size(), 1);
        QCOMPARE(setting.items().at(0).ordinal, 3u);

        mLog.clear();
        const QString missing = mDir.filePath(QStringLiteral("missing.cfg"));
        // A file that can't be opened returns -1 and leaves the previously loaded item untouched.
        QCOMPARE(setting.loadSetting(missing), -1);
        QCOMPARE(setting.items().size(), 1);
        QCOMPARE(
            mLog.messages(),
            QStringList{"ThresholdSetting::loadSetting: failed to open config file:  \"" + missing + "\" "});
    }

    void itemTravelsByValue()
    {
        ThresholdSetting setting;
        QCOMPARE(setting.loadSetting(writeConfig("7,3,120,0,130, mV ,3650,4,0\n")), 0);
        // Round-trips an item through QVariant to show the unit string and numbers survive the
        // copy.
        const QVariant variant = QVariant::fromValue(setting.items().at(0));
        const ThresholdSettingItem copy = variant.value<ThresholdSettingItem>();
        QCOMPARE(copy.unit, QStringLiteral("mV"));
        QCOMPARE(copy.parameterIndex, 4u);
        QCOMPARE(copy.defaultValue, 3650);
    }

    // The shipped catalogue has 81 items with ordinals 1..81 and groups 0..12, rows numbered from
    // 0 within each group in file order, and parameter indexes that never repeat. The group title
    // is group + 1 and the name is 14 + row, except in group 12, which uses title 13 and name 20 +
    // row. Both languages must have text for each.
    void shippedCatalogue()
    {
        ThresholdSetting setting;
        mLog.clear();
        QCOMPARE(setting.loadSetting(shippedPath()), 0);
        QCOMPARE(mLog.messages(), QStringList());
        const QList<ThresholdSettingItem> &items = setting.items();
        QCOMPARE(items.size(), 81);

        QSet<quint32> parameterIndexes;
        // One counter per group, used both to count items and as the next row expected in that
        // group.
        QVector<quint32> rowsSeen(13, 0);
        for (int i = 0; i < items.size(); ++i) {
            const ThresholdSettingItem &item = items.at(i);
            const QByteArray where = "item " + QByteArray::number(i + 1);
            QCOMPARE(item.ordinal, quint32(i + 1));
            QVERIFY2(item.group <= 12, where);
            // For example, the third item seen in group 4 must have row 2.
            QVERIFY2(item.row == rowsSeen[int(item.group)]++, where + " row out of order");
            const bool other = item.group == 12;
            QCOMPARE(item.groupTitle, other ? 13u : item.group + 1);
            QCOMPARE(item.name, other ? 20 + item.row : 14 + item.row);
            for (int language : {0, 1}) {
                Utils::instance().setLanguage(language);
                QVERIFY2(!Utils::instance().text(item.groupTitle).isEmpty(), where);
                QVERIFY2(!Utils::instance().text(item.name).isEmpty(), where);
            }
            QVERIFY2(!parameterIndexes.contains(item.parameterIndex), where + " repeats its parameter index");
            parameterIndexes.insert(item.parameterIndex);
            // The low byte goes on the bus; 0xD2 is the energy-clear command.
            QVERIFY2(item.parameterIndex <= 0xFF && item.parameterIndex != 0xD2, where);
        }
        // Restores language 0 so later tests are unaffected by the loop's last setting.
        Utils::instance().setLanguage(0);
        // Twelve groups of 6 plus 9 in group 12 make the 81 items.
        QCOMPARE(rowsSeen, (QVector<quint32>{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 9}));
    }

    void shippedCatalogueUnitsAndOffsets_data()
    {
        // position is a zero-based index into items, so position 3 is the item with ordinal 4.
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("defaultValue");
        QTest::addColumn<uint>("offset");
        QTest::newRow("cell over charge protection") << 3 << "mV" << 3650 << 0u;
        QTest::newRow("pack over charge protection") << 9 << "mV" << 58400 << 0u;
        QTest::newRow("alarm delay") << 2 << "s" << 2 << 0u;
        QTest::newRow("charge over current alarm") << 24 << "A" << 105 << 0u;
        QTest::newRow("charge high temperature protection") << 39 << QString::fromUtf8("℃") << 55 << 40u;
        // Temperature protections store offset 40 beside a signed default such as -20, while the
        // temperature differential uses offset 0.
        QTest::newRow("discharge low temperature protection") << 57 << QString::fromUtf8("℃") << -20 << 40u;
        QTest::newRow("temperature differential alarm") << 66 << QString::fromUtf8("℃") << 10 << 0u;
        QTest::newRow("soc") << 73 << "%" << 50 << 0u;
        QTest::newRow("soh") << 80 << "%" << 100 << 0u;
    }
    void shippedCatalogueUnitsAndOffsets()
    {
        QFETCH(int, position);
        QFETCH(QString, unit);
        QFETCH(int, defaultValue);
        QFETCH(uint, offset);
        ThresholdSetting setting;
        QCOMPARE(setting.loadSetting(shippedPath()), 0);
        const ThresholdSettingItem &item = setting.items().at(position);
        QCOMPARE(item.unit, unit);
        QCOMPARE(item.defaultValue, defaultValue);
        QCOMPARE(item.offset, offset);
    }
};

QTEST_GUILESS_MAIN(TestThresholdSetting)
#include "tst_thresholdsetting.moc"
