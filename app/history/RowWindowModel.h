#pragma once

#include <QAbstractTableModel>
#include <QPointer>

// Shows a window of another table model's rows, [firstRow, firstRow + the
// rows of a page + 1), so that a view on it keeps memory for a page of rows
// however many the other model holds (a view keeps some bytes per row of
// its model in its headers). Columns, cells, flags and both headers are the
// other model's: the side header numbers the rows as the other model does.
// The window moves only when told to, as a table's scroll position does:
// rows added at the end appear in it while it has room and otherwise only
// lengthen the range it can move over.
class RowWindowModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int DefaultPageRows = 40;

    explicit RowWindowModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source);
    QAbstractItemModel *sourceModel() const { return mSource; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The rows a view shows in full; the window holds one more, the row a
    // view shows cut at its bottom edge.
    void setPageRows(int rows);
    int pageRows() const { return mPageRows; }
    int firstRow() const { return mFirst; }
    int sourceRows() const;
    // The highest first row: the one that shows the last rows in full.
    int lastFirstRow() const;
    int toSource(int row) const { return mFirst + row; }
    // The window's row of a source row, or -1 when it lies outside.
    int fromSource(int sourceRow) const;

public slots:
    // Clamped to [0, lastFirstRow()].
    void setFirstRow(int first);
    // Moves the window the least that shows the row in full.
    void showRow(int sourceRow);

signals:
    void windowMoved(int first);
    // The source's rows or the page changed, and with them lastFirstRow().
    void rangeChanged(int lastFirstRow);

private:
    int capacity() const { return mPageRows + 1; }
    // Fits the window's rows to the source after it changed or moved;
    // every shown row is announced changed when their content may have.
    void refresh(bool contentChanged);
    void clampFirst();
    void onSourceRowsChanged(const QModelIndex &parent, int changedFirst);
    void onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                             const QVector<int> &roles);
    void onSourceHeaderDataChanged(Qt::Orientation orientation, int first, int last);
    void beginSourceChange();
    void endSourceChange();

    QPointer<QAbstractItemModel> mSource;
    QVector<QMetaObject::Connection> mConnections;
    int mPageRows = DefaultPageRows;
    int mFirst = 0;
    int mShown = 0;
};
