/*
 * Tests the parameter profile format against the delivered catalogue. initTestCase loads the
 * catalogue from THRESHOLD_CFG and builds one profile whose values differ from the defaults by
 * their position. Every later slot shares that profile and never changes it. The slots either take
 * its JSON text, parse it back, or edit a parsed copy through an Edit function before feeding it
 * to fromJson. Refusal rows check both the error message and that the target profile is left
 * exactly as it was.
 */
#include "can/ThresholdSetting.h"
#include "profiles/ParameterProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// The profile file against the delivered catalogue: what it holds, that it
// reads back as written, and every refusal, each of which leaves the
// profile as it was.
namespace {
using Edit = std::function<void(QJsonObject &root, QJsonArray &items)>;

// A QJsonArray hands out copies, so the item is taken out, changed and put back. An undefined
// value removes the key, which the "no value" row uses to drop the field entirely.
void setItem(QJsonArray &items, int at, const QString &key, const QJsonValue &value)
{
    QJsonObject item = items.at(at).toObject();
    if (value.isUndefined())
        item.remove(key);
    else
        item.insert(key, value);
    items.replace(at, item);
}
} // namespace

// Needed so that a std::function can be a QTest data column.
Q_DECLARE_METATYPE(Edit)

class TestParameterProfile : public QObject
{
    Q_OBJECT

    QList<ThresholdSettingItem> mCatalogue;
    // Parallel to mCatalogue: the value at position i belongs to catalogue item i.
    QList<qint32> mValues;
    ParameterProfile mProfile;
    QTemporaryDir mDir;

private slots:
    void initTestCase()
    {
        ThresholdSetting setting;
        QCOMPARE(setting.loadSetting(QStringLiteral(THRESHOLD_CFG)), 0);
        mCatalogue = setting.items();
        // The positions used below, such as 36 for index 37, assume this count of 81 items.
        QCOMPARE(mCatalogue.size(), 81);
        for (int i = 0; i < mCatalogue.size(); ++i)
            mValues << mCatalogue.at(i).defaultValue - i;
        ParameterProfile::Source source;
        source.deviceId = 3;
        source.batteryCode = QStringLiteral("ORX2026-000123");
        mProfile = ParameterProfile::fromValues(mCatalogue, mValues, source);
    }

    void documentHoldsSourceAndItems()
    {
        const QJsonObject root = QJsonDocument::fromJson(mProfile.toJson()).object();
        QCOMPARE(root.value("format").toString(), QStringLiteral("orvalix-parameter-profile"));
        QCOMPARE(root.value("version").toInt(), 1);
        QVERIFY(root.value("program").toString().startsWith("orvalix "));
        // The creation time must be written in a form Qt's ISO parser accepts.
        QVERIFY(QDateTime::fromString(root.value("created").toString(), Qt::ISODate).isValid());
        QCOMPARE(root.value("source").toObject(),
                 (QJsonObject{{"deviceId", 3}, {"batteryCode", "ORX2026-000123"}}));
        const QJsonArray items = root.value("items").toArray();
        QCOMPARE(items.size(), 81);
        // Index 37: unit ℃, offset 40 not applied, displayed value kept.
        const QJsonObject item = items.at(36).toObject();
        QCOMPARE(item.value("index").toInt(), 37);
        QCOMPARE(item.value("name").toInt(), 14);
        QCOMPARE(item.value("unit").toString(), QStringLiteral("℃"));
        // The stored value is the displayed one computed in initTestCase, with no offset added.
        QCOMPARE(item.value("value").toInt(), 50 - 36);
    }

    void savedFileLoadsBack()
    {
        const QString path = mDir.filePath("battery3.json");
        QString error;
        QVERIFY2(mProfile.save(path, error), qPrintable(error));
        // save must leave no file with the .tmp suffix beside the target once it succeeds.
        QVERIFY(!QFile::exists(path + ".tmp"));
        ParameterProfile loaded;
        QVERIFY2(ParameterProfile::load(path, mCatalogue, loaded, error), qPrintable(error));
        QCOMPARE(loaded.items().size(), 81);
        for (int i = 0; i < 81; ++i) {
            qint32 value = 0;
            // value looks items up by parameter index, not by position, and reports whether the
            // index was found.
            QVERIFY(loaded.value(mCatalogue.at(i).parameterIndex, value));
            QCOMPARE(value, mValues.at(i));
        }
        QCOMPARE(loaded.source().deviceId, 3);
        QCOMPARE(loaded.source().batteryCode, QStringLiteral("ORX2026-000123"));
        // modelCode was never set on the source, so it must come back empty rather than as some
        // placeholder.
        QVERIFY(loaded.source().modelCode.isEmpty());
        // Compared in whole seconds, so any sub-second part lost in the text form does not matter.
        QCOMPARE(loaded.created().toSecsSinceEpoch(), mProfile.created().toSecsSinceEpoch());

        // save creates no missing folders and fails instead.
        QVERIFY(!mProfile.save(mDir.filePath("missing/folder/x.json"), error));
        QVERIFY(!ParameterProfile::load(mDir.filePath("none.json"), mCatalogue, loaded, error));
        // The load error must name the file it could not open.
        QVERIFY(error.contains("none.json"));
    }

    // Items in another order are taken; the profile keeps catalogue order.
    void itemOrderInTheFileDoesNotMatter()
    {
        QJsonObject root = QJsonDocument::fromJson(mProfile.toJson()).object();
        QJsonArray items = root.value("items").toArray();
        QJsonArray reversed;
        for (int i = items.size() - 1; i >= 0; --i)
            reversed.append(items.at(i));
        root.insert("items", reversed);
        ParameterProfile loaded;
        QString error;
        QVERIFY2(ParameterProfile::fromJson(QJsonDocument(root).toJson(), mCatalogue, loaded, error),
                 qPrintable(error));
        // After loading reversed input, the first item is index 1 again and the last one carries
        // the last catalogue value, which shows the profile is rebuilt in catalogue order.
        QCOMPARE(loaded.items().first().index, 1u);
        QCOMPARE(loaded.items().last().value, mValues.last());
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("message");
        // Rows with raw bytes need no edit. The value helper builds an edit that sets "value" on
        // position 36, the item with index 37.
        const Edit none = [](QJsonObject &, QJsonArray &) {};
        const auto value = [](const QJsonValue &v) {
            return Edit([v](QJsonObject &, QJsonArray &items) { setItem(items, 36, "value", v); });
        };
        QTest::newRow("not JSON") << QByteArray("{\"format\": ") << none << "no valid JSON";
        QTest::newRow("an array") << QByteArray("[]") << none << "not a parameter profile";
        QTest::newRow("other format")
            << QByteArray() << Edit([](QJsonObject &root, QJsonArray &) { root.insert("format", "x"); })
            << "not a parameter profile";
        QTest::newRow("version 2") << QByteArray()
                                   << Edit([](QJsonObject &root, QJsonArray &) { root.insert("version", 2); })
                                   << "Profile version 2 is not supported.";
        QTest::newRow("no items") << QByteArray()
                                  << Edit([](QJsonObject &root, QJsonArray &) { root.insert("items", 5); })
                                  << "no item list";
        // Position 4 is reported as entry 5: messages count entries from one.
        QTest::newRow("entry not an object")
            << QByteArray() << Edit([](QJsonObject &, QJsonArray &items) { items.replace(4, 7); })
            << "Entry 5 of the item list has no valid index.";
        QTest::newRow("unknown index")
            << QByteArray() << Edit([](QJsonObject &, QJsonArray &items) { setItem(items, 0, "index", 200); })
            << "Item 200 is not in the parameter catalogue.";
        // Removing position 36 leaves index 37 absent, and the message starts by naming it.
        QTest::newRow("missing item")
            << QByteArray() << Edit([](QJsonObject &, QJsonArray &items) { items.removeAt(36); })
            << "Item 37 (";
        QTest::newRow("item twice") << QByteArray() << Edit([](QJsonObject &, QJsonArray &items) {
            items.append(items.at(36));
        }) << "appears more than once";
        QTest::newRow("other unit") << QByteArray() << Edit([](QJsonObject &, QJsonArray &items) {
            setItem(items, 36, "unit", "mV");
        }) << "unit \"mV\" in the file";
        QTest::newRow("fraction") << QByteArray() << value(1.5) << "value 1.5 is not a 32-bit integer";
        // 2147483648 is one above the largest 32-bit signed value; the row below is one below the
        // smallest.
        QTest::newRow("beyond 32 bits") << QByteArray() << value(2147483648.0) << "value 2147483648 is not";
        QTest::newRow("below 32 bits") << QByteArray() << value(-2147483649.0) << "value -2147483649 is not";
        QTest::newRow("text") << QByteArray() << value("12") << "value \"12\" is not";
        QTest::newRow("no value") << QByteArray() << value(QJsonValue::Undefined) << "value (none) is not";
    }
    void refusals()
    {
        QFETCH(QByteArray, raw);
        QFETCH(Edit, edit);
        QFETCH(QString, message);
        // An empty raw means the document is built from the shared profile's JSON and then edited.
        if (raw.isEmpty()) {
            QJsonObject root = QJsonDocument::fromJson(mProfile.toJson()).object();
            QJsonArray items = root.value("items").toArray();
            edit(root, items);
            // The edited array is put back unless the edit replaced "items" with something other
            // than an array. Otherwise the "no items" row's number 5 would be overwritten and the
            // row would pass for the wrong reason.
            if (!root.contains("items") || root.value("items").isArray())
                root.insert("items", items);
            raw = QJsonDocument(root).toJson();
        }
        // A copy, so a refusal that touched it would show up in the comparison with the shared
        // profile below.
        ParameterProfile kept = mProfile;
        QString error;
        QVERIFY(!ParameterProfile::fromJson(raw, mCatalogue, kept, error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(kept.toJson(), mProfile.toJson());
    }

    // The extremes of 32 bits are values a field takes.
    void extremeValuesAreTaken()
    {
        QJsonObject root = QJsonDocument::fromJson(mProfile.toJson()).object();
        QJsonArray items = root.value("items").toArray();
        // Both extremes are exactly representable as doubles, so the JSON number carries them
        // without rounding.
        setItem(items, 0, "value", -2147483648.0);
        setItem(items, 1, "value", 2147483647.0);
        root.insert("items", items);
        ParameterProfile loaded;
        QString error;
        QVERIFY2(ParameterProfile::fromJson(QJsonDocument(root).toJson(), mCatalogue, loaded, error),
                 qPrintable(error));
        QCOMPARE(loaded.items().at(0).value, std::numeric_limits<qint32>::min());
        QCOMPARE(loaded.items().at(1).value, std::numeric_limits<qint32>::max());
    }
};

QTEST_MAIN(TestParameterProfile)
#include "tst_parameterprofile.moc"
