/*
 * Shows a slice of a source table model: window row r is source row firstRow + r, for at most
 * pageRows + 1 rows. setSourceModel listens to the source. Row inserts and removals re-fit the
 * window through refresh. Cell and header changes are clipped to the window and shifted. Resets,
 * moves, layout changes and column changes become a reset of the window. Moving the window
 * (setFirstRow, showRow, setPageRows) clamps the first row, grows or shrinks the window at its end
 * and marks every shown row changed. windowMoved and rangeChanged tell a scroll bar where the
 * window is and how far it can move.
 */
#include "history/RowWindowModel.h"

#include <algorithm>

RowWindowModel::RowWindowModel(QObject *parent) : QAbstractTableModel(parent) {}

void RowWindowModel::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    // Connections to the old source are cut first so its later signals cannot reach the new
    // window, which starts again at row 0.
    for (const QMetaObject::Connection &connection : mConnections)
        disconnect(connection);
    mConnections.clear();
    mSource = source;
    mFirst = 0;
    mShown = 0;
    if (source) {
        using M = QAbstractItemModel;
        // rowsInserted and rowsRemoved pass (parent, first, last); the slot takes the first two,
        // which Qt allows.
        mConnections = {
            connect(source, &M::rowsInserted, this, &RowWindowModel::onSourceRowsChanged),
            connect(source, &M::rowsRemoved, this, &RowWindowModel::onSourceRowsChanged),
            connect(source, &M::dataChanged, this, &RowWindowModel::onSourceDataChanged),
            connect(source, &M::headerDataChanged, this, &RowWindowModel::onSourceHeaderDataChanged),
            // Whatever else reorders the rows or changes the columns starts the window afresh.
            connect(source, &M::modelAboutToBeReset, this, &RowWindowModel::beginSourceChange),
            connect(source, &M::modelReset, this, &RowWindowModel::endSourceChange),
            connect(source, &M::layoutAboutToBeChanged, this, &RowWindowModel::beginSourceChange),
            connect(source, &M::layoutChanged, this, &RowWindowModel::endSourceChange),
            connect(source, &M::rowsAboutToBeMoved, this, &RowWindowModel::beginSourceChange),
            connect(source, &M::rowsMoved, this, &RowWindowModel::endSourceChange),
            connect(source, &M::columnsAboutToBeInserted, this, &RowWindowModel::beginSourceChange),
            connect(source, &M::columnsInserted, this, &RowWindowModel::endSourceChange),
            connect(source, &M::columnsAboutToBeRemoved, this, &RowWindowModel::beginSourceChange),
            connect(source, &M::columnsRemoved, this, &RowWindowModel::endSourceChange),
            connect(source, &M::columnsAboutToBeMoved, this, &RowWindowModel::beginSourceChange),
            connect(source, &M::columnsMoved, this, &RowWindowModel::endSourceChange),
            connect(source, &QObject::destroyed, this, [this] { setSourceModel(nullptr); }),
        };
        // Example: a 1000-row source with 40 page rows gives 41 window rows, source rows 0 to 40.
        mShown = std::min(sourceRows(), capacity());
    }
    endResetModel();
    emit rangeChanged(lastFirstRow());
    emit windowMoved(mFirst);
}

int RowWindowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mShown;
}

int RowWindowModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !mSource ? 0 : mSource->columnCount();
}

QVariant RowWindowModel::data(const QModelIndex &index, int role) const
{
    if (!mSource || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return QVariant();
    return mSource->data(mSource->index(toSource(index.row()), index.column()), role);
}

QVariant RowWindowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!mSource)
        return QVariant();
    // The vertical header asks the source for its own section, so a window starting at 60 labels
    // its first row as the source labels row 60.
    return mSource->headerData(orientation == Qt::Vertical ? toSource(section) : section, orientation, role);
}

Qt::ItemFlags RowWindowModel::flags(const QModelIndex &index) const
{
    if (!mSource || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    return mSource->flags(mSource->index(toSource(index.row()), index.column()));
}

void RowWindowModel::setPageRows(int rows)
{
    // A page below one row becomes one row.
    rows = std::max(1, rows);
    if (rows == mPageRows)
        return;
    mPageRows = rows;
    // Example: 100 source rows, page 40, first 60 (40 shown); a page of 50 lowers lastFirstRow to
    // 50, clamps first to 50, and refresh inserts 10 rows.
    const int first = mFirst;
    clampFirst();
    refresh(first != mFirst);
    emit rangeChanged(lastFirstRow());
    if (first != mFirst)
        emit windowMoved(mFirst);
}

int RowWindowModel::sourceRows() const
{
    return mSource ? mSource->rowCount() : 0;
}

int RowWindowModel::lastFirstRow() const
{
    // Example: 100 rows with 40 page rows gives 60; the window then shows rows 60 to 99 and its
    // extra row finds none.
    return std::max(0, sourceRows() - mPageRows);
}

int RowWindowModel::fromSource(int sourceRow) const
{
    const int row = sourceRow - mFirst;
    return row >= 0 && row < mShown ? row : -1;
}

void RowWindowModel::setFirstRow(int first)
{
    first = std::clamp(first, 0, lastFirstRow());
    if (first == mFirst)
        return;
    mFirst = first;
    refresh(true);
    emit windowMoved(mFirst);
}

void RowWindowModel::showRow(int sourceRow)
{
    // Example: first 10, page 40: row 55 moves first to 16 so 55 is the last full row, row 5 moves
    // it to 5, and rows 10 to 49 leave it in place.
    if (sourceRow < mFirst)
        setFirstRow(sourceRow);
    else if (sourceRow >= mFirst + mPageRows)
        setFirstRow(sourceRow - mPageRows + 1);
}

void RowWindowModel::refresh(bool contentChanged)
{
    // The window only grows or shrinks at its end, with the matching signals, so views keep the
    // rows that stay.
    const int shown = std::clamp(sourceRows() - mFirst, 0, capacity());
    if (shown > mShown) {
        beginInsertRows(QModelIndex(), mShown, shown - 1);
        mShown = shown;
        endInsertRows();
    } else if (shown < mShown) {
        beginRemoveRows(QModelIndex(), shown, mShown - 1);
        mShown = shown;
        endRemoveRows();
    }
    if (contentChanged && mShown > 0) {
        // After a move or a shift, each shown row holds another source row and the side header
        // numbers move with them.
        emit dataChanged(index(0, 0), index(mShown - 1, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, 0, mShown - 1);
    }
}

void RowWindowModel::clampFirst()
{
    mFirst = std::clamp(mFirst, 0, lastFirstRow());
}

// Rows added or removed before the window's end shift what it shows, as a
// table that keeps its scroll position shows other rows; rows added after
// it only fill it up.
void RowWindowModel::onSourceRowsChanged(const QModelIndex &parent, int changedFirst)
{
    if (parent.isValid())
        return;
    const int first = mFirst;
    // Example: first 0 and 10 rows shown; a row inserted at 10 only adds a window row, while one
    // at 3 shifts rows 3 onward and marks every shown row changed.
    const bool shownRowsChanged = changedFirst < mFirst + mShown;
    // A removal can leave first past the new lastFirstRow, so it is pulled back.
    clampFirst();
    refresh(shownRowsChanged || first != mFirst);
    emit rangeChanged(lastFirstRow());
    if (first != mFirst)
        emit windowMoved(mFirst);
}

void RowWindowModel::onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                         const QVector<int> &roles)
{
    if (topLeft.parent().isValid() || mShown == 0)
        return;
    // Example: source rows 55 to 70 with first 50 and 41 rows shown become window rows 5 to 20.
    const int top = std::max(topLeft.row(), mFirst);
    const int bottom = std::min(bottomRight.row(), mFirst + mShown - 1);
    if (top <= bottom)
        emit dataChanged(index(top - mFirst, topLeft.column()), index(bottom - mFirst, bottomRight.column()),
                         roles);
}

void RowWindowModel::onSourceHeaderDataChanged(Qt::Orientation orientation, int first, int last)
{
    if (orientation == Qt::Horizontal) {
        emit headerDataChanged(orientation, first, last);
        return;
    }
    const int top = std::max(first, mFirst);
    const int bottom = std::min(last, mFirst + mShown - 1);
    if (top <= bottom)
        emit headerDataChanged(orientation, top - mFirst, bottom - mFirst);
}

void RowWindowModel::beginSourceChange()
{
    // Paired with endSourceChange, since the row mapping cannot be kept across moves, layout or
    // column changes.
    beginResetModel();
}

void RowWindowModel::endSourceChange()
{
    clampFirst();
    // First keeps its place when it still fits, so a source reset does not scroll a view back to
    // the top.
    mShown = std::min(std::max(0, sourceRows() - mFirst), capacity());
    endResetModel();
    emit rangeChanged(lastFirstRow());
    emit windowMoved(mFirst);
}
