/*
 * Exercises the parameter page's profile row and its compare and apply dialogs against four
 * simulated batteries behind a profile host on a private virtual bus. initTestCase builds the
 * whole chain once: catalogue, battery pack, host, then the page, whose service and signal store
 * belong to the host. The test slots run in declaration order and build on each other. The first
 * saves and edits edited.json and leaves it loaded, the next rereads that file, and the compare
 * and apply tests expect battery 0 to hold the edited values and battery 2 one extra write.
 */
#include "BatteryPack.h"
#include "PrivateBus.h"
#include "ProfileHost.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciLibrary.h"
#include "ui/UiBatteryChooser.h"
#include "ui/UiParamSetting.h"
#include "ui/UiParameter.h"
#include "ui/UiParameterProfiles.h"
#include "ui/UiProfileApplyDialog.h"
#include "ui/UiProfileCompareDialog.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

// The profile row of the parameter page and its dialogs against four
// simulated batteries (ids 0 to 3) on a private virtual bus.
namespace {
// Signal index polled in initTestCase; each battery must report a value other than 3 before the
// page is built.
const int StatusSignal = 5;

// One field of the page: the setting group it sits in and its position inside that group.
struct Cell
{
    UiParamSetting *setting;
    int position;
};

// The page's fields in catalogue order (the delivered catalogue lists its
// groups one after another).
QList<Cell> cells(const UiParameter &page)
{
    // Groups are walked in the order the page returns them and positions in ascending order. The
    // tests rely on index i of this list matching item i of a profile file.
    QList<Cell> all;
    for (UiParamSetting *setting : page.settings()) {
        for (int i = 0; i < setting->count(); ++i)
            all.append({setting, i});
    }
    return all;
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty object, so later lookups yield empty arrays instead of
    // failing here.
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

void writeJson(const QString &path, const QJsonObject &root)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(root).toJson());
}

// Sets item `at` of a profile document to value.
QJsonObject withValue(QJsonObject root, int at, const QJsonValue &value)
{
    // Item `at` is copied out, changed and put back because QJsonArray and QJsonObject values are
    // copies, not references into root.
    QJsonArray items = root.value("items").toArray();
    QJsonObject item = items.at(at).toObject();
    item.insert("value", value);
    items.replace(at, item);
    root.insert("items", items);
    return root;
}
} // namespace

class TestParameterProfiles : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    // Must be valid and selected for the bus bridge before the pack and host open on its
    // interface.
    PrivateBus mBus;
    QList<ThresholdSettingItem> mItems;
    // Holds four simulated batteries seeded with the catalogue's start values. Item i's value is
    // kept as battery parameter i + 1.
    std::unique_ptr<BatteryPack> mPack;
    std::unique_ptr<ProfileHost::Host> mHost;
    // Both pointers are owned by mHost; they stay valid only while the host lives.
    SignalValues *mSignals = nullptr;
    CanService *mService = nullptr;
    std::unique_ptr<UiParameter> mPage;
    // A child of mPage, found by findChild, so it is destroyed with the page.
    UiParameterProfiles *mProfiles = nullptr;

    QString path(const char *name) const { return mDir.filePath(QLatin1String(name)); }
    SimulatedBattery &battery(quint8 id) const { return *mPack->batteryAt(id); }

    // Each field's text and style, to see that a refusal changed nothing.
    QStringList fieldState() const
    {
        QStringList state;
        for (const Cell &cell : cells(*mPage))
            state << QStringLiteral("%1/%2")
                         .arg(cell.setting->text(cell.position))
                         .arg(cell.setting->style(cell.position));
        return state;
    }

private slots:
    void initTestCase()
    {
        // Without the binary directory the host cannot start, and the whole class is skipped.
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        QVERIFY(mBus.isValid());
        mBus.selectForBusbridge();
        ThresholdSetting catalogue;
        QCOMPARE(catalogue.loadSetting(QStringLiteral(THRESHOLD_CFG)), 0);
        mItems = catalogue.items();
        const QHash<quint8, quint32> parameters = ProfileHost::startValues(mItems);
        // The pack is built from the same catalogue the page and host load, so default values line
        // up with mItems.
        mPack = std::make_unique<BatteryPack>(4, 0, 1, parameters);
        mPack->setPeriod(100);
        QString error;
        QVERIFY2(mPack->open(QStringLiteral("virtualcan"), mBus.interfaceName(), &error), qPrintable(error));
        mHost = std::make_unique<ProfileHost::Host>();
        QVERIFY(mHost->open(binDir, QStringLiteral(THRESHOLD_CFG)));
        mSignals = mHost->values.get();
        mService = mHost->service.get();
        // QTRY waits up to 10 s per battery, letting the host receive status from all four before
        // the page reads anything.
        for (quint32 id = 0; id < 4; ++id)
            QTRY_VERIFY_WITH_TIMEOUT(mSignals->value(id, StatusSignal).toInt() != 3, 10000);
        mPage = std::make_unique<UiParameter>(true, mService, mSignals, QStringLiteral(THRESHOLD_CFG));
        // Selects battery 0; every page action below reads from and writes to it.
        mPage->Slot_ShowMonitorData(0);
        mProfiles = mPage->findChild<UiParameterProfiles *>();
        QVERIFY(mProfiles);
    }

    void cleanupTestCase()
    {
        // Tears down in reverse order: the page holds raw pointers into the host, and the host
        // talks to the pack's batteries.
        mPage.reset();
        mHost.reset();
        mPack.reset();
    }

    // Save, change two values in the file, load: exactly those two fields
    // are marked and nothing is sent; WRITE ALL and READ ALL then show the
    // file's values as the battery's.
    void saveLoadWriteReadBack()
    {
        const QString saved = path("battery0.json");
        // Saving before any READ ALL is refused with a hint naming READ ALL, and no file is
        // created.
        QVERIFY(mProfiles->saveProfile(saved).contains("READ ALL"));
        QVERIFY(!QFile::exists(saved));

        mPage->OnClickReadAll();
        QCOMPARE(mProfiles->saveProfile(saved), QString());
        const QJsonObject root = readJson(saved);
        QCOMPARE(root.value("source").toObject().value("deviceId").toInt(), 0);
        // One entry per catalogue item; the source records which battery was read.
        QCOMPARE(root.value("items").toArray().size(), 81);

        const QString edited = path("edited.json");
        // Item 3 becomes 3700 and item 40 becomes -7; every other value stays as read from battery
        // 0.
        writeJson(edited, withValue(withValue(root, 3, 3700), 40, -7));
        QCOMPARE(mProfiles->loadProfile(edited), QString());
        const QList<Cell> all = cells(*mPage);
        QList<int> marked;
        for (int i = 0; i < all.size(); ++i) {
            const int style = all.at(i).setting->style(all.at(i).position);
            // Any other style fails the test at once, so exactly the two edited fields may differ
            // from the battery.
            if (style == UiParamSetting::Differs)
                marked << i;
            else
                QCOMPARE(style, int(UiParamSetting::Succeeded));
        }
        QCOMPARE(marked, QList<int>({3, 40}));
        QCOMPARE(all.at(3).setting->text(all.at(3).position), QStringLiteral("3700"));
        QCOMPARE(all.at(40).setting->field(all.at(40).position)->styleSheet(),
                 UiParamSetting::differingStyleSheet());
        // Loading only fills the fields: battery parameter 4 (item 3) still holds its catalogue
        // default.
        QCOMPARE(battery(0).parameter(4), quint32(mItems.at(3).defaultValue));

        mPage->OnClickWriteAll();
        QCOMPARE(battery(0).parameter(4), 3700u);
        // The test expects item 40's shown value -7 to reach the battery as -7 + 40, that is 33.
        QCOMPARE(battery(0).parameter(41), quint32(-7 + 40));
        mPage->OnClickRecoverDefault();
        mPage->OnClickReadAll();
        // After the defaults are restored and read back again, the fields must still equal
        // edited.json item by item, with nothing left marked.
        const QJsonArray items = readJson(edited).value("items").toArray();
        for (int i = 0; i < all.size(); ++i) {
            QCOMPARE(all.at(i).setting->style(all.at(i).position), int(UiParamSetting::Succeeded));
            QCOMPARE(all.at(i).setting->text(all.at(i).position),
                     QString::number(items.at(i).toObject().value("value").toInt()));
        }
    }

    // A refused file names the item at fault and leaves every field as it
    // was.
    void refusedFilesChangeNoField_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("message");
        // Index 36 is reported as Item 37, so messages number items from 1.
        QTest::newRow("not a whole number") << QJsonValue(2.5) << "Item 37 (";
        // 4294967296 is 2^32, one more than the largest 32-bit unsigned value.
        QTest::newRow("beyond 32 bits")
            << QJsonValue(4294967296.0) << "value 4294967296 is not a 32-bit integer";
    }
    void refusedFilesChangeNoField()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, message);
        const QStringList before = fieldState();
        const QString bad = path("bad.json");
        // Starts from edited.json so that only item 36 is at fault.
        writeJson(bad, withValue(readJson(path("edited.json")), 36, value));
        const QString error = mProfiles->loadProfile(bad);
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(fieldState(), before);
        QFile broken(bad);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The JSON stops after its first member and is left unclosed, so it cannot be parsed.
        broken.write("{\"format\": \"orvalix-parameter-profile\", ");
        broken.close();
        QVERIFY(mProfiles->loadProfile(bad).contains("no valid JSON"));
        QCOMPARE(fieldState(), before);
    }

    // Battery 0 holds the edited profile, 1 to 3 the defaults, and battery 2
    // one more change: against each other, the odd ones out are marked.
    void compareMarksTheOddCells()
    {
        // Battery 2, parameter 10 (item 9) gets 58000, while the others keep 58400; this is the
        // third odd cell.
        QCOMPARE(mService->writeParameter(2, 10, 58000), 0);
        UiProfileCompareDialog dialog(mService, mSignals, mItems, nullptr);
        QCOMPARE(dialog.chooser()->offered(), QList<uchar>({0, 1, 2, 3}));
        // With no profile passed, comparing against a profile cannot be chosen.
        QVERIFY(!dialog.againstProfile()->isEnabled());
        dialog.OnClickRead();
        const ParameterComparison *comparison = dialog.comparison();
        QVERIFY(comparison);
        QCOMPARE(comparison->columnCount(), 4);
        QCOMPARE(comparison->columnTitle(2), QStringLiteral("Battery 02"));
        // The three odd cells are battery 0 at items 3 and 40 (the loaded edits) and battery 2 at
        // item 9.
        QCOMPARE(comparison->differingCells(), 3);
        QVERIFY(comparison->differs(3, 0) && comparison->differs(40, 0) && comparison->differs(9, 2));
        QCOMPARE(comparison->cell(9, 2), QStringLiteral("58000"));
        QCOMPARE(dialog.table()->item(9, 3)->background().color(), QColor(UiParamSetting::DiffersColour));
        QCOMPARE(dialog.progressBar()->value(), dialog.progressBar()->maximum());

        const QString csv = path("compare.csv");
        QCOMPARE(dialog.exportCsv(csv), QString());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.at(0), QByteArray("Item,Unit,Battery 00,Battery 01,Battery 02,Battery 03\r"));
        // The differing cell carries a trailing asterisk in the export.
        QVERIFY2(lines.at(10).endsWith(",58400,58400,58000*,58400\r"), lines.at(10).constData());

        // Against the loaded profile (battery 0's), batteries 1 to 3 differ.
        UiProfileCompareDialog withProfile(mService, mSignals, mItems, &mProfiles->profile());
        QVERIFY(withProfile.againstProfile()->isChecked());
        withProfile.OnClickRead();
        QCOMPARE(withProfile.comparison()->columnTitle(0), QStringLiteral("Profile"));
        // Column 0 is the profile. Batteries 1 to 3 each differ at items 3 and 40 (3 × 2), and
        // battery 2 also at item 9 (+1), giving 7.
        QCOMPARE(withProfile.comparison()->differingCells(), 3 * 2 + 1);
    }

    // STOP during the reading: every battery stops at the next item.
    void compareStops()
    {
        UiProfileCompareDialog dialog(mService, mSignals, mItems, nullptr);
        // STOP is pressed from inside the progress signal once progress reports 2.
        connect(dialog.applier(), &ProfileApplier::progress, &dialog, [&dialog](int done) {
            if (done == 2)
                dialog.OnClickStop();
        });
        dialog.OnClickRead();
        // Item 0 was read from every battery, but item 1 is empty for both the first and last
        // battery.
        QCOMPARE(dialog.comparison()->cell(0, 3), QString::number(mItems.at(0).defaultValue));
        QCOMPARE(dialog.comparison()->cell(1, 0), QString());
        QCOMPARE(dialog.comparison()->cell(1, 3), QString());
    }

    // Nothing is chosen at first; the profile goes to 1 to 3 and each is
    // verified; the summary is saved.
    void applyToChosenBatteries()
    {
        // Takes the profile loaded in saveLoadWriteReadBack together with its file path.
        UiProfileApplyDialog dialog(mService, mSignals, mProfiles->profile(), mProfiles->profilePath());
        QVERIFY(dialog.chooser()->chosen().isEmpty());
        QCOMPARE(dialog.apply(), QStringLiteral("Choose at least one battery."));
        for (uchar id : {1, 2, 3})
            dialog.chooser()->box(id)->setChecked(true);
        QCOMPARE(dialog.apply(), QString());
        QCOMPARE(dialog.reports().size(), 3);
        for (const ProfileApplier::BatteryReport &report : dialog.reports())
            QCOMPARE(report.outcome, ProfileApplier::Verified);
        // Battery 2 needs three writes: items 3 and 40 from the profile, plus item 9 changed in
        // compareMarksTheOddCells.
        QCOMPARE(dialog.reports().at(1).written, 3);
        QCOMPARE(battery(3).parameter(41), quint32(-7 + 40));
        const QStringList lines = dialog.log()->toPlainText().split('\n');
        // One line per chosen battery followed by a total line.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0),
                 QStringLiteral("Battery 01: verified, 2 of 2 items differed, written and read back."));
        QCOMPARE(lines.at(3), QStringLiteral("3 of 3 batteries verified."));
        const QString summary = path("summary.txt");
        QCOMPARE(dialog.saveSummary(summary), QString());
        QFile file(summary);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Battery 03: verified"));

        // A default-constructed profile counts as none chosen, even with a battery ticked.
        UiProfileApplyDialog none(mService, mSignals, ParameterProfile(), QString());
        none.chooser()->box(1)->setChecked(true);
        QCOMPARE(none.apply(), QStringLiteral("Choose a profile first."));
    }

    void textsInChinese()
    {
        QTranslator chinese;
        QVERIFY(chinese.load(QStringLiteral("cn"), QStringLiteral(":/resource/language")));
        // Installed before the row, dialog and report line are built. It is removed before their
        // texts are read, so the translated texts must have been fixed at construction.
        QCoreApplication::installTranslator(&chinese);
        const UiParameterProfiles row(mPage.get(), mService, mSignals);
        const UiProfileApplyDialog dialog(mService, mSignals, ParameterProfile(), QString());
        ProfileApplier::BatteryReport report;
        report.battery = 4;
        report.outcome = ProfileApplier::Verified;
        const QString line = ProfileApplier::reportLine(report);
        QCoreApplication::removeTranslator(&chinese);
        QStringList texts;
        for (const QPushButton *button : row.findChildren<QPushButton *>())
            texts << button->text();
        for (const QPushButton *button : dialog.findChildren<QPushButton *>())
            texts << button->text();
        // The row's four buttons come first, then the dialog's four, in findChildren order.
        QCOMPARE(texts, QStringList({QString::fromUtf8("保存配置"), QString::fromUtf8("载入配置"),
                                     QString::fromUtf8("对比"), QString::fromUtf8("批量写入"),
                                     QString::fromUtf8("选择配置"), QString::fromUtf8("写入"),
                                     QString::fromUtf8("停止"), QString::fromUtf8("保存汇总")}));
        QVERIFY2(line.startsWith(QString::fromUtf8("电池 04")), qPrintable(line));
    }
};

QTEST_MAIN(TestParameterProfiles)
#include "tst_parameterprofiles.moc"
