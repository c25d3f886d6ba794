/*
 * Checks HistoryDataModel, an 8 by 6 table of label and value column pairs fed from StubSignals.
 * Each test builds the model over the shared stub and picks a battery with Slot_ShowMonitorData.
 * It then forces a refresh by invoking the private OnTimerTimeout slot, so values set in the stub
 * appear only after that call. The tests pin the fixed labels and headers, the zero-padded text of
 * each kind of value, the three dataChanged ranges a refresh reports, and that the model's own
 * timer refreshes without help.
 */
#include "StubSignals.h"
#include "history/HistoryDataModel.h"

#include <QFont>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Battery number the tests select with Slot_ShowMonitorData; values are set on this same number so
// that a refresh finds them.
constexpr quint32 Device = 4;

// Flattens the table row by row, so cell (row, column) lands at index row * 6 + column; with 6
// columns, mid(0, 12) covers rows 0 and 1 and mid(42) is row 7.
QStringList grid(const QAbstractItemModel &model)
{
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.data(model.index(row, column)).toString();
    }
    return cells;
}

// OnTimerTimeout is not public, so it is called by name through the meta-object; QVERIFY fails the
// test if no such invokable slot exists.
void refresh(HistoryDataModel &model)
{
    QVERIFY(QMetaObject::invokeMethod(&model, "OnTimerTimeout"));
}

} // namespace

class TestHistoryDataModel : public QObject
{
    Q_OBJECT

    StubSignals mSignals;

private slots:
    void init() { mSignals.clear(); }

    void initialGridAndHeader()
    {
        HistoryDataModel model(&mSignals);
        // Six columns form three label/value pairs: hours per temperature band in columns 0-1,
        // event counts in 2-3, and energy and capacity in 4-5; rows past a pair's last label stay
        // empty.
        QCOMPARE(model.rowCount(), 8);
        QCOMPARE(model.columnCount(), 6);
        QCOMPARE(grid(model).mid(0, 12),
                 QStringList({"-20-0 ℃", "0", "Voltage >56.5V", "0", "Total Discharge KWH", "0", "0-10 ℃",
                              "0", "Voltage <51.0V", "0", "Rated Capacity Ah", "0"}));
        // Row 7 keeps only the hours pair, so its last four cells are empty strings.
        QCOMPARE(grid(model).mid(42), QStringList({"Discharge >0.6C", "0", "", "", "", ""}));
        // Only the value columns carry a unit title; the label column's header text is empty but
        // still has a bold font.
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Hrs"));
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Times"));
        QCOMPARE(model.headerData(5, Qt::Horizontal).toString(), QStringLiteral("kWh"));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString());
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>(),
                 QFont("Microsoft YaHei", 15, QFont::Bold));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        // Cells are centred and have no font of their own; only the horizontal header sets one.
        QCOMPARE(model.data(model.index(2, 2), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        QVERIFY(!model.data(model.index(2, 2), Qt::FontRole).isValid());

        // No battery chosen yet: refreshing changes nothing.
        const QStringList initial = grid(model);
        // Device 0 has not been chosen with Slot_ShowMonitorData, so the refresh must not pick up
        // this value.
        mSignals.set(0, 98, 5.0);
        refresh(model);
        QCOMPARE(grid(model), initial);
    }

    void valuesAreFormatted_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        // Hours print with two decimals and at least two integer digits: 3.5 becomes "03.50",
        // 2345.678 rounds to "2345.68", and a missing value shows as "00.00".
        QTest::newRow("hours padded") << 98 << QVariant(3.5) << 0 << 1 << "03.50";
        QTest::newRow("hours rounded") << 105 << QVariant(2345.678) << 7 << 1 << "2345.68";
        QTest::newRow("hours empty") << 100 << QVariant() << 2 << 1 << "00.00";
        // Counts are padded to four digits, e.g. 7 becomes "0007"; wider numbers such as 123456
        // are shown in full, and a missing value shows as "0000".
        QTest::newRow("count") << 94 << QVariant(7) << 0 << 3 << "0007";
        QTest::newRow("count wide") << 97 << QVariant(123456) << 3 << 3 << "123456";
        QTest::newRow("count empty") << 95 << QVariant() << 1 << 3 << "0000";
        // Energy is padded to six digits; the largest 32-bit unsigned value, 4294967295, still
        // prints whole with no sign or overflow.
        QTest::newRow("energy") << 93 << QVariant(456) << 0 << 5 << "000456";
        QTest::newRow("energy 32 bits") << 93 << QVariant(4294967295u) << 0 << 5 << "4294967295";
        // Rated capacity shares column 5 with energy but is shown with two decimals instead of
        // padding.
        QTest::newRow("rated capacity") << 75 << QVariant(100) << 1 << 5 << "100.00";
    }
    void valuesAreFormatted()
    {
        QFETCH(int, signal);
        QFETCH(QVariant, value);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        HistoryDataModel model(&mSignals);
        mSignals.set(Device, signal, value);
        // Selecting the battery is what lets the next refresh read its values; without it the grid
        // keeps its zeros.
        model.Slot_ShowMonitorData(Device);
        refresh(model);
        QCOMPARE(model.data(model.index(row, column)).toString(), text);
    }

    void refreshKeepsLabelsAndNotifiesValueColumns()
    {
        HistoryDataModel model(&mSignals);
        // Each signal's value equals its own number, so every cell shows which signal fed it:
        // hours rows 0-7 use 98-105, counts rows 0-3 use 94-97, and energy row 0 uses 93.
        for (int signal = 93; signal <= 105; ++signal)
            mSignals.set(Device, signal, signal);
        // Signal 75 feeds rated capacity and lies outside the loop's 93-105 range.
        mSignals.set(Device, 75, 75);
        model.Slot_ShowMonitorData(Device);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        refresh(model);
        QCOMPARE(grid(model), QStringList({"-20-0 ℃",
                                           "98.00",
                                           "Voltage >56.5V",
                                           "0094",
                                           "Total Discharge KWH",
                                           "000093",
                                           "0-10 ℃",
                                           "99.00",
                                           "Voltage <51.0V",
                                           "0095",
                                           "Rated Capacity Ah",
                                           "75.00",
                                           "10-15 ℃",
                                           "100.00",
                                           "Charge Relay Protect",
                                           "0096",
                                           "",
                                           "",
                                           "15-45 ℃",
                                           "101.00",
                                           "Discharge Relay Protect",
                                           "0097",
                                           "",
                                           "",
                                           "45-65 ℃",
                                           "102.00",
                                           "",
                                           "",
                                           "",
                                           "",
                                           ">65 ℃",
                                           "103.00",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "Charge >0.6C",
                                           "104.00",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "Discharge >0.6C",
                                           "105.00",
                                           "",
                                           "",
                                           "",
                                           ""}));
        // A refresh reports one dataChanged per value column, and each covers only the rows that
        // hold values.
        QCOMPARE(changed.count(), 3);
        const auto range = [&changed](int i) {
            const QModelIndex from = changed.at(i).at(0).toModelIndex();
            const QModelIndex to = changed.at(i).at(1).toModelIndex();
            return QList<int>{from.row(), from.column(), to.row(), to.column()};
        };
        // Column 1 spans rows 0-7, column 3 spans rows 0-3, and column 5 spans rows 0-1; label
        // columns are never reported.
        QCOMPARE(range(0), QList<int>({0, 1, 7, 1}));
        QCOMPARE(range(1), QList<int>({0, 3, 3, 3}));
        QCOMPARE(range(2), QList<int>({0, 5, 1, 5}));
    }

    void timerRefreshesOnceASecond()
    {
        HistoryDataModel model(&mSignals);
        mSignals.set(Device, 98, 1.25);
        model.Slot_ShowMonitorData(Device);
        // There is no manual refresh here: the cell must change within 1500 ms through the model's
        // own timer alone.
        QTRY_COMPARE_WITH_TIMEOUT(model.data(model.index(0, 1)).toString(), QStringLiteral("01.25"), 1500);
    }
};

QTEST_GUILESS_MAIN(TestHistoryDataModel)
#include "tst_historydatamodel.moc"
