/*
 * Tests a model that shows a page of rows from a much larger source model. Each test builds a
 * `Window` fixture, which pairs a `ManyRowsModel` source with a `RowWindowModel` set to 30-row
 * pages, under Qt's model tester. The test then moves the window with `setFirstRow`, `showRow` or
 * `setPageRows`, or changes the source with `append`, `remove` or `reset`. `checkWindow` then
 * checks the first row, the row count, the cell text and the headers against the source's
 * numbering, and signal spies check what the window emitted.
 */
#include "ManyRowsModel.h"
#include "history/RowWindowModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int Page = 30;

// The window's rows are the source's rows from first on, cells and numbers.
void checkWindow(const RowWindowModel &window, int first, int rows)
{
    QCOMPARE(window.firstRow(), first);
    QCOMPARE(window.rowCount(), rows);
    QCOMPARE(window.columnCount(), ManyRowsModel::Columns);
    for (int row = 0; row < rows; ++row) {
        // Row r of the window is source row first+r, so cell (r, 2) reads "first+r:2"; with first
        // = 500, row 0 reads "500:2".
        QCOMPARE(window.data(window.index(row, 2)).toString(), QStringLiteral("%1:2").arg(first + row));
        // Vertical headers are 1-based source row numbers: with first = 500, row 0 shows 501.
        QCOMPARE(window.headerData(row, Qt::Vertical).toInt(), first + row + 1);
    }
    QCOMPARE(window.headerData(1, Qt::Horizontal).toString(), QStringLiteral("C1"));
}

// A window of a page of rows over a source, watched by Qt's model tester.
struct Window
{
    explicit Window(int rows) : source(rows)
    {
        window.setSourceModel(&source);
        window.setPageRows(Page);
    }
    ManyRowsModel source;
    RowWindowModel window;
    // Members are built in declaration order, so the tester already watches the window when the
    // constructor body sets the source and the page size.
    QAbstractItemModelTester tester{&window, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

} // namespace

class TestRowWindowModel : public QObject
{
    Q_OBJECT

private slots:
    void showsAWindowOfTheSourceRows_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("rows");
        // The last first row is 3000000 - 30 = 2999970. Away from the bottom the window holds Page
        // + 1 rows, a full page plus one cut row; on the last page it holds exactly Page rows.
        const int last = 3000000 - Page;
        QTest::newRow("top") << 0 << 0 << Page + 1;
        QTest::newRow("middle") << 1234567 << 1234567 << Page + 1;
        QTest::newRow("last page") << last << last << Page;
        // Requests past either end clamp: 5000000 becomes 2999970 and -4 becomes 0.
        QTest::newRow("past the end") << 5000000 << last << Page;
        QTest::newRow("before the start") << -4 << 0 << Page + 1;
    }
    void showsAWindowOfTheSourceRows()
    {
        QFETCH(int, asked);
        QFETCH(int, first);
        QFETCH(int, rows);
        Window fixture(3000000);
        RowWindowModel &window = fixture.window;
        QCOMPARE(window.lastFirstRow(), 3000000 - Page);
        // Moving to 1000 first means every case, even "top", is a real move from somewhere else.
        window.setFirstRow(1000);
        window.setFirstRow(asked);
        checkWindow(window, first, rows);
        // fromSource maps a source row to a window row. For "top", source row 30 is window row 30
        // and source row 31, just below the window, gives -1.
        QCOMPARE(window.fromSource(first + rows - 1), rows - 1);
        QCOMPARE(window.fromSource(first + rows), -1);
    }

    void showRowMovesTheWindowTheLeast_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("first");
        QTest::newRow("row above") << 99 << 99;
        QTest::newRow("top row of the page") << 100 << 100;
        QTest::newRow("bottom row of the page") << 100 + Page - 1 << 100;
        // With first = 100 the rows 100..129 are whole, so showing row 130 moves first by one to
        // 101. Row 5000 becomes the bottom whole row, giving 5000 - 30 + 1 = 4971.
        QTest::newRow("the row cut at the bottom") << 100 + Page << 101;
        QTest::newRow("far below") << 5000 << 5000 - Page + 1;
    }
    void showRowMovesTheWindowTheLeast()
    {
        QFETCH(int, row);
        QFETCH(int, first);
        Window fixture(10000);
        RowWindowModel &window = fixture.window;
        window.setFirstRow(100);
        window.showRow(row);
        QCOMPARE(window.firstRow(), first);
    }

    // Rows recorded at the end never move the window, wherever it is, as a
    // table keeps its scroll position; they fill it while it has room.
    void rowsAddedAtTheEnd_data()
    {
        QTest::addColumn<int>("sourceRows");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("rowsBefore");
        QTest::addColumn<int>("rowsAfter");
        // At the bottom, first = 999970 shows 30 rows; appending 3 adds one cut row, so 31 rows.
        // With 5 source rows, 3 more give 8.
        QTest::newRow("at the bottom") << 1000000 << 1000000 - Page << Page << Page + 1;
        QTest::newRow("scrolled up") << 1000000 << 500 << Page + 1 << Page + 1;
        QTest::newRow("window not full") << 5 << 0 << 5 << 8;
    }
    void rowsAddedAtTheEnd()
    {
        QFETCH(int, sourceRows);
        QFETCH(int, first);
        QFETCH(int, rowsBefore);
        QFETCH(int, rowsAfter);
        Window fixture(sourceRows);
        RowWindowModel &window = fixture.window;
        window.setFirstRow(first);
        checkWindow(window, first, rowsBefore);
        QSignalSpy range(&window, &RowWindowModel::rangeChanged);
        QSignalSpy moved(&window, &RowWindowModel::windowMoved);
        QSignalSpy inserted(&window, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&window, &QAbstractItemModel::dataChanged);
        fixture.source.append(3);
        checkWindow(window, first, rowsAfter);
        QCOMPARE(moved.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(inserted.count(), rowsAfter > rowsBefore ? 1 : 0);
        // The last rangeChanged value is the new last first row: max(0, 1000003 - 30) = 999973, or
        // 0 when the source is shorter than a page.
        QCOMPARE(range.last().at(0).toInt(), std::max(0, sourceRows + 3 - Page));
    }

    // CLEAR removes every row; a filter resets the model to fewer rows;
    // rows removed above the window shift what it shows.
    void sourceRowsRemovedOrReset()
    {
        Window fixture(1000000);
        RowWindowModel &window = fixture.window;
        window.setFirstRow(5000);

        QSignalSpy changed(&window, &QAbstractItemModel::dataChanged);
        // Removing 10 rows above the window keeps first at 5000, but every shown row changes,
        // hence one dataChanged.
        fixture.source.remove(0, 10);
        checkWindow(window, 5000, Page + 1);
        QCOMPARE(changed.count(), 1);

        fixture.source.reset(2000);
        // Resetting to 2000 rows clamps first from 5000 to 2000 - 30 = 1970.
        checkWindow(window, 2000 - Page, Page);

        QSignalSpy range(&window, &RowWindowModel::rangeChanged);
        fixture.source.remove(0, 2000);
        checkWindow(window, 0, 0);
        QCOMPARE(range.last().at(0).toInt(), 0);
        fixture.source.append(2);
        checkWindow(window, 0, 2);

        // Without a source, the window reports no rows and no columns.
        window.setSourceModel(nullptr);
        QCOMPARE(window.rowCount(), 0);
        QCOMPARE(window.columnCount(), 0);
    }

    // A taller view shows more rows from the same first row; at the bottom
    // it shows earlier rows rather than blank space.
    void pageRowsFollowTheView()
    {
        Window fixture(1000);
        RowWindowModel &window = fixture.window;
        window.setFirstRow(500);
        // A 60-row page from 500 shows 61 rows. Its last first row is 1000 - 60 = 940, and a
        // 100-row page there pulls first back to 900.
        window.setPageRows(60);
        checkWindow(window, 500, 61);
        window.setFirstRow(window.lastFirstRow());
        checkWindow(window, 940, 60);
        window.setPageRows(100);
        checkWindow(window, 900, 100);
    }
};

QTEST_GUILESS_MAIN(TestRowWindowModel)
#include "tst_rowwindowmodel.moc"
