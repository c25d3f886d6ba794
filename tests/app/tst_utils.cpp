/*
 * Checks the language table that Utils serves: the raw language.csv resource, and Utils::text
 * lookups by numeric id in English (0) and Chinese (1). Each text row sets the language on the
 * shared Utils instance just before its lookup.
 */
#include "Utils.h"

#include <QResource>
#include <QtTest>

class TestUtils : public QObject
{
    Q_OBJECT

private slots:
    void resourceIsStoredUncompressedInGb2312()
    {
        QResource resource(QStringLiteral(":/resource/language/language.csv"));
        QVERIFY(resource.isValid());
        // The bytes below are read straight from resource.data(), which holds the file as written
        // only when the resource is stored uncompressed.
        QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
        const QByteArray bytes(reinterpret_cast<const char *>(resource.data()), int(resource.size()));
        QVERIFY(bytes.startsWith("Id,Chinese,English\r\n"));
        // 29 CRLF pairs together with 29 line feeds mean that every line ends in CRLF and none in
        // a bare LF.
        QCOMPARE(bytes.count("\r\n"), 29);
        QCOMPARE(bytes.count('\n'), 29);
        // 单 in GB2312
        QVERIFY(bytes.contains("\xb5\xa5"));
    }

    void text_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<uint>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("en 1") << 0 << 1u << "Cell Over Charge";
        QTest::newRow("en 4 keeps its spelling") << 0 << 4u << "System Over Diacharge";
        QTest::newRow("en 7 keeps its spelling") << 0 << 7u << "Temperature Charge Hight";
        QTest::newRow("en 28") << 0 << 28u << "SOH Setting";
        // Ids 0 and 29 lie outside the 28 entries after the header, and must give an empty string
        // in both languages.
        QTest::newRow("en 0") << 0 << 0u << "";
        QTest::newRow("en 29") << 0 << 29u << "";
        QTest::newRow("cn 1") << 1 << 1u << QString::fromUtf8("单体过充");
        QTest::newRow("cn 21") << 1 << 21u << QString::fromUtf8("当前SOC");
        QTest::newRow("cn 13") << 1 << 13u << QString::fromUtf8("其它设置");
        QTest::newRow("cn 0") << 1 << 0u << "";
        QTest::newRow("cn 29") << 1 << 29u << "";
    }
    void text()
    {
        QFETCH(int, language);
        QFETCH(uint, index);
        QFETCH(QString, text);
        Utils::instance().setLanguage(language);
        QCOMPARE(Utils::instance().text(index), text);
    }
};

QTEST_GUILESS_MAIN(TestUtils)
#include "tst_utils.moc"
