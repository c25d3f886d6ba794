#pragma once

#include <QAbstractTableModel>

// A table of as many rows as asked for, held as a number: cell (r, c) reads
// "r:c", the columns are titled "C0".., the rows numbered from 1 as the
// program's tables number them.
class ManyRowsModel : public QAbstractTableModel
{
public:
    static constexpr int Columns = 3;

    explicit ManyRowsModel(int rows) : mRows(rows) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : mRows;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : Columns;
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return QVariant();
        return QStringLiteral("%1:%2").arg(index.row()).arg(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        return orientation == Qt::Vertical ? QVariant(section + 1)
                                           : QVariant(QStringLiteral("C%1").arg(section));
    }

    void append(int rows)
    {
        beginInsertRows(QModelIndex(), mRows, mRows + rows - 1);
        mRows += rows;
        endInsertRows();
    }
    // Rows [first, first + rows) go; the rows after them move up.
    void remove(int first, int rows)
    {
        beginRemoveRows(QModelIndex(), first, first + rows - 1);
        mRows -= rows;
        endRemoveRows();
    }
    void reset(int rows)
    {
        beginResetModel();
        mRows = rows;
        endResetModel();
    }

private:
    int mRows;
};
