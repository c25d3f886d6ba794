/*
 * Tests UiWindowedTable over a ManyRowsModel of a million rows. The inner QTableView only ever
 * holds a window of rows, served by rows(), and the view's own scroll bar moves that window while
 * the table's scroll bar stays at 0. mView is set up once in initTestCase and shared by the tests,
 * which Qt runs in declaration order, so each one starts with the window wherever the previous one
 * left it. Tests that need another source or header mode build a view of their own. The checks
 * cover page size, scroll bar range and visibility, keyboard, wheel and bar navigation, how the
 * current cell tracks its row, column widening and resizing.
 */
#include "ManyRowsModel.h"
#include "history/RowWindowModel.h"
#include "ui/UiWindowedTable.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

namespace {

// Row count of the large source; the expected scroll maximum is always this minus one page.
constexpr int Million = 1000000;

// The number the side header shows at the top of the table.
int topRowNumber(const UiWindowedTable &view)
{
    // The header's model is the window, not the source, so section 0 is the window's first row.
    const QHeaderView *side = view.table()->verticalHeader();
    // headerData passes through the source's 1-based numbering: a window starting at source row
    // 500000 gives 500001.
    return side->model()->headerData(side->logicalIndexAt(0), Qt::Vertical).toInt();
}

// Sends one synthetic vertical wheel event straight to the viewport; 120 is one notch, and a
// negative angle scrolls down.
void wheel(QWidget *viewport, int angle)
{
    const QPoint at(10, 10);
    // The pixel delta is left empty so only the angle delta drives the scroll.
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

} // namespace

class TestWindowedTable : public QObject
{
    Q_OBJECT

    ManyRowsModel mSource{Million};
    UiWindowedTable mView;

    // Rows that fit whole in the viewport; the row cut at the bottom is not counted.
    int pageRows() const { return mView.rows()->pageRows(); }
    QString currentText() const { return mView.table()->currentIndex().data().toString(); }

private slots:
    void initTestCase()
    {
        mView.setModel(&mSource);
        mView.resize(500, 400);
        mView.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mView));
    }

    // The view's memory does not grow with the rows: the side header holds
    // a section per row of its model, and that model is the window.
    void keepsAPageOfAMillionRows()
    {
        // Integer division drops the partly shown row: a 370-pixel viewport with 30-pixel sections
        // gives 12.
        const int page =
            mView.table()->viewport()->height() / mView.table()->verticalHeader()->defaultSectionSize();
        QCOMPARE(pageRows(), page);
        // One section more than the page: the cut row at the bottom is also in the window.
        QCOMPARE(mView.table()->verticalHeader()->count(), page + 1);
        // At the maximum the last page of whole rows fits exactly, so the last source row is fully
        // visible.
        QCOMPARE(mView.scrollBar()->maximum(), Million - page);
        QCOMPARE(mView.scrollBar()->pageStep(), page);
        QVERIFY(mView.scrollBar()->isVisible());
        // Scrolling is done by the outer bar alone; the inner table never scrolls.
        QVERIFY(!mView.table()->verticalScrollBar()->isVisible());
    }

    // As on a plain table, the bar is there only while the rows do not fit.
    void scrollBarOnlyWhenTheRowsDoNotFit()
    {
        ManyRowsModel few(3);
        UiWindowedTable view;
        view.setModel(&few);
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.scrollBar()->isVisible());
        // Appending exactly a page to 3 rows makes the rows overflow the page, so the bar appears;
        // reset(0) hides it again.
        few.append(view.rows()->pageRows());
        QVERIFY(view.scrollBar()->isVisible());
        few.reset(0);
        QVERIFY(!view.scrollBar()->isVisible());
    }

    void keysWheelAndScrollBarMoveTheWindow()
    {
        QTableView *table = mView.table();
        // Ctrl+End goes to the last row and last column: source row 999999, column 2 of the 3.
        QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(mView.rows()->firstRow(), Million - pageRows());
        QCOMPARE(currentText(), QStringLiteral("999999:2"));
        QCOMPARE(mView.scrollBar()->value(), Million - pageRows());
        // The last row is in full sight, numbered as the model numbers it.
        const QModelIndex last = table->currentIndex();
        QVERIFY(table->viewport()->rect().contains(table->visualRect(last)));
        // The window row is mapped back to source numbering, so the last row shows Million.
        QCOMPARE(table->verticalHeader()->model()->headerData(last.row(), Qt::Vertical).toInt(), Million);

        QTest::keyClick(table, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(topRowNumber(mView), 1);
        QCOMPARE(currentText(), QStringLiteral("0:0"));
        // PageDown moves the current cell by one page, to source row pageRows; the window shifts
        // by one row so that row sits fully in sight.
        QTest::keyClick(table, Qt::Key_PageDown);
        QCOMPARE(currentText(), QStringLiteral("%1:0").arg(pageRows()));
        QCOMPARE(topRowNumber(mView), 2);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(topRowNumber(mView), 3);
        QTest::keyClick(table, Qt::Key_PageUp);
        QTest::keyClick(table, Qt::Key_Up);
        QCOMPARE(currentText(), QStringLiteral("0:0"));
        QCOMPARE(topRowNumber(mView), 1);

        // One notch down moves the window by wheelScrollLines rows, 3 by default.
        wheel(table->viewport(), -120);
        QCOMPARE(topRowNumber(mView), 1 + QApplication::wheelScrollLines());
        // The bar value is the window's first source row: 500000 puts source row 500000 at window
        // row 0.
        mView.scrollBar()->setValue(500000);
        QCOMPARE(topRowNumber(mView), 500001);
        QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("500000:1"));
        QCOMPARE(table->verticalScrollBar()->value(), 0);
    }

    // The chosen cell stays on its row while the window moves, leaves the
    // window with it and comes back; Ctrl+C copies it.
    void currentCellFollowsItsRow()
    {
        QTableView *table = mView.table();
        mView.scrollBar()->setValue(1000);
        // With the window at 1000, window row 4 is source row 1004.
        table->setCurrentIndex(table->model()->index(4, 1));
        QCOMPARE(currentText(), QStringLiteral("1004:1"));
        // Moving the window by 2 moves the same cell to window row 2, and the selection moves with
        // it.
        mView.scrollBar()->setValue(1002);
        QCOMPARE(table->currentIndex().row(), 2);
        QCOMPARE(table->selectionModel()->selectedIndexes(), QModelIndexList{table->currentIndex()});
        // Source row 1004 is outside a window starting at 2000, so there is no current cell and no
        // selection.
        mView.scrollBar()->setValue(2000);
        QVERIFY(!table->currentIndex().isValid());
        QVERIFY(table->selectionModel()->selectedIndexes().isEmpty());
        // Coming back restores the cell, so the current row is kept in source terms.
        mView.scrollBar()->setValue(1000);
        QCOMPARE(currentText(), QStringLiteral("1004:1"));
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1004:1"));

        // A click on the row cut at the bottom brings it into full sight.
        const QModelIndex cut = table->model()->index(pageRows(), 0);
        // One pixel below the top edge of the cut row, which is still inside the viewport.
        const QPoint onCut(table->visualRect(cut).center().x(), table->visualRect(cut).top() + 1);
        QVERIFY(table->viewport()->rect().contains(onCut));
        // Clicking the cut row makes it current and shifts the window by one, so it becomes the
        // last whole row.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, onCut);
        QCOMPARE(currentText(), QStringLiteral("%1:0").arg(1000 + pageRows()));
        QCOMPARE(mView.rows()->firstRow(), 1001);
        QCOMPARE(table->verticalScrollBar()->value(), 0);
        QVERIFY(table->viewport()->rect().contains(table->visualRect(table->currentIndex())));
    }

    // Columns fitted to the rows in sight widen with longer cells and keep
    // their width when shorter ones come back; new rows fit afresh.
    void columnsOnlyWiden()
    {
        ManyRowsModel source(Million);
        UiWindowedTable view;
        // Contents are measured on the window's rows only, not the million.
        view.table()->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        view.setModel(&source);
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QTableView *table = view.table();
        // At the top the cells are short, such as "0:0", and the header numbers have few digits.
        const int narrow = table->columnWidth(0);
        const int narrowSide = table->verticalHeader()->width();
        // Cells like "999000:0" and seven-digit row numbers are wider; QTRY waits for the deferred
        // resize.
        view.scrollBar()->setValue(999000);
        QTRY_VERIFY(table->columnWidth(0) > narrow);
        QTRY_VERIFY(table->verticalHeader()->width() > narrowSide);
        const int wide = table->columnWidth(0);
        const int wideSide = table->verticalHeader()->width();
        view.scrollBar()->setValue(0);
        QCoreApplication::processEvents();
        // Returning to the short rows keeps the wide widths.
        QCOMPARE(table->columnWidth(0), wide);
        QCOMPARE(table->verticalHeader()->width(), wideSide);
        // A reset counts as new rows, so the widths fit again and shrink.
        source.reset(10);
        QTRY_VERIFY(table->columnWidth(0) < wide);
        QTRY_VERIFY(table->verticalHeader()->width() < wideSide);
    }

    void resizingChangesThePage()
    {
        const int before = pageRows();
        // Setting past the end clamps to the maximum, so the window shows the last page.
        mView.scrollBar()->setValue(Million);
        mView.resize(500, 800);
        QTRY_VERIFY(pageRows() > before);
        // At the end there is no row below to cut, so the header holds exactly a page.
        QCOMPARE(mView.table()->verticalHeader()->count(), pageRows());
        // The window stays pinned to the end: after the resize the first row is recomputed from
        // the new page size.
        QCOMPARE(mView.rows()->firstRow(), Million - pageRows());
        QCOMPARE(mView.scrollBar()->maximum(), Million - pageRows());
        QCOMPARE(mView.scrollBar()->value(), Million - pageRows());
    }
};

QTEST_MAIN(TestWindowedTable)
#include "tst_windowedtable.moc"
