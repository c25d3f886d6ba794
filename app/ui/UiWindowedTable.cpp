/*
 * Puts a table that shows only a window of the model's rows (a RowWindowModel) beside a scroll bar
 * of its own whose value is the window's first source row. Moving the bar, the wheel and the keys
 * all move that window, and each window move sets the bar back, resets the table's own scrolling
 * and puts the current cell back. The current cell is kept as a source row and column
 * (mCurrentRow, mCurrentColumn), so it survives window moves. mRestoring keeps the table's own
 * current-cell signal from overwriting that pair while it is being put back.
 */
#include "ui/UiWindowedTable.h"

#include "history/RowWindowModel.h"
#include "ui/UiWindowTableView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

UiWindowedTable::UiWindowedTable(QWidget *parent)
    : QWidget(parent), mRows(new RowWindowModel(this)), mTable(new UiWindowTableView(this)),
      mScroll(new QScrollBar(Qt::Vertical, this))
{
    mTable->setModel(mRows);
    // The window is laid out whole: the scroll bar beside it moves the
    // window instead, and where the table scrolls down to a cell (the row
    // cut at the bottom) the window moves on.
    mTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // Key presses arrive on the table itself, while resize and wheel events arrive on its
    // viewport, so both are filtered.
    mTable->installEventFilter(this);
    mTable->viewport()->installEventFilter(this);
    // The bar starts empty and hidden; rangeChanged gives it its maximum and shows it once the
    // last first row is above 0.
    mScroll->setRange(0, 0);
    mScroll->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mTable);
    layout->addWidget(mScroll);

    // QScrollBar emits valueChanged only when the value changes, so onWindowMoved setting the bar
    // back to firstRow() ends the round trip there.
    connect(mScroll, &QScrollBar::valueChanged, mRows, &RowWindowModel::setFirstRow);
    // As a plain table's, the bar is there only when the rows do not fit.
    connect(mRows, &RowWindowModel::rangeChanged, mScroll, [this](int lastFirstRow) {
        mScroll->setMaximum(lastFirstRow);
        mScroll->setVisible(lastFirstRow > 0);
    });
    connect(mRows, &RowWindowModel::windowMoved, this, &UiWindowedTable::onWindowMoved);
    connect(mTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &UiWindowedTable::onCurrentChanged);
    // After a reset the saved source row no longer names a known row, so it is dropped, and column
    // widths fit the new rows afresh.
    connect(mRows, &QAbstractItemModel::modelReset, this, [this] {
        mCurrentRow = -1;
        mTable->forgetWidths();
    });
    updatePageRows();
}

UiWindowedTable::~UiWindowedTable() = default;

QTableView *UiWindowedTable::table() const
{
    return mTable;
}

void UiWindowedTable::setModel(QAbstractItemModel *model)
{
    // The saved row belongs to the old model; clearing it first keeps a window move during the
    // swap from putting the current cell on that row number of the new model.
    mCurrentRow = -1;
    mRows->setSourceModel(model);
}

bool UiWindowedTable::eventFilter(QObject *watched, QEvent *event)
{
    // Not returned on: the resize still reaches the viewport.
    if (watched == mTable->viewport() && event->type() == QEvent::Resize)
        updatePageRows();
    if (watched == mTable->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Only vertical turns go to the bar, which moves the window by its own steps; horizontal
        // turns fall through so the table still scrolls sideways.
        if (wheel->angleDelta().y() != 0)
            return QCoreApplication::sendEvent(mScroll, event);
    }
    // Every key press is decided here; moveCurrent's false lets the table handle the rest, such as
    // Left, Right or plain Home.
    if (watched == mTable && event->type() == QEvent::KeyPress)
        return moveCurrent(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

void UiWindowedTable::updatePageRows()
{
    // The max keeps a zero section size from dividing by zero. For example, a 230 px viewport with
    // 30 px rows gives 7 page rows, and the cut eighth row is not counted.
    const int rowHeight = std::max(1, mTable->verticalHeader()->defaultSectionSize());
    mRows->setPageRows(mTable->viewport()->height() / rowHeight);
    // A PageUp, PageDown or trough click on the bar then moves the window by one page.
    mScroll->setPageStep(mRows->pageRows());
}

void UiWindowedTable::onWindowMoved()
{
    mScroll->setValue(mRows->firstRow());
    // The table's own bar is off, but the table can still scroll to show the cut bottom row;
    // returning to 0 puts the window's first row back at the top.
    mTable->verticalScrollBar()->setValue(0);
    mTable->keepSideWidth();
    // setCurrentIndex and clearCurrentIndex emit currentChanged; this flag makes onCurrentChanged
    // ignore them, so the saved source row stays as it is.
    mRestoring = true;
    // A negative row means the saved row is not in the window, or none is saved, so the table
    // shows no current cell.
    const int row = mRows->fromSource(mCurrentRow);
    if (row >= 0) {
        mTable->setCurrentIndex(mRows->index(row, mCurrentColumn));
    } else {
        mTable->selectionModel()->clearCurrentIndex();
        mTable->clearSelection();
    }
    mRestoring = false;
}

void UiWindowedTable::onCurrentChanged(const QModelIndex &current)
{
    if (mRestoring)
        return;
    if (!current.isValid()) {
        mCurrentRow = -1;
        return;
    }
    // Stored as a source row so that it still names the same row after the window moves.
    mCurrentRow = mRows->toSource(current.row());
    mCurrentColumn = current.column();
    // A cell clicked on the row cut at the bottom comes into full sight.
    mRows->showRow(mCurrentRow);
}

bool UiWindowedTable::moveCurrent(const QKeyEvent *key)
{
    // The result is -1 for an empty model.
    const int last = mRows->sourceRows() - 1;
    // With no current row, movement starts from the window's first row, so Down goes to firstRow()
    // + 1.
    const int from = mCurrentRow >= 0 ? mCurrentRow : mRows->firstRow();
    const bool control = key->modifiers() & Qt::ControlModifier;
    int to;
    int column = mCurrentColumn;
    switch (key->key()) {
    case Qt::Key_Up:
        to = from - 1;
        break;
    case Qt::Key_Down:
        to = from + 1;
        break;
    case Qt::Key_PageUp:
        // From row 5 with 7 page rows this gives -2, which the clamp below turns into 0.
        to = from - mRows->pageRows();
        break;
    case Qt::Key_PageDown:
        to = from + mRows->pageRows();
        break;
    case Qt::Key_Home:
        if (!control)
            return false;
        to = 0;
        column = 0;
        break;
    case Qt::Key_End:
        if (!control)
            return false;
        to = last;
        column = mRows->columnCount() - 1;
        break;
    default:
        return false;
    }
    // On an empty model the key is still consumed and nothing moves. The max keeps a column count
    // of 0 from giving column -1.
    if (last >= 0)
        setCurrent(std::clamp(to, 0, last), std::max(0, column));
    return true;
}

void UiWindowedTable::setCurrent(int sourceRow, int column)
{
    // The pair is saved first, because onWindowMoved reads it. showRow then brings the row into
    // the window, and calling onWindowMoved directly places the cell whether or not the window
    // moved.
    mCurrentRow = sourceRow;
    mCurrentColumn = column;
    mRows->showRow(sourceRow);
    onWindowMoved();
}
