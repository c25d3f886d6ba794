#pragma once

#include <QWidget>

class QAbstractItemModel;
class QKeyEvent;
class QModelIndex;
class QScrollBar;
class QTableView;
class RowWindowModel;
class UiWindowTableView;

// A table of any length that keeps memory for a page of rows only: the
// table shows a RowWindowModel of the model, and a scroll bar of its own,
// ranging over all the model's rows, moves the window. Wheel, keys, the
// scroll bar and resizing move it as a table scrolls; the current cell
// stays on its row of the model while the window moves.
class UiWindowedTable : public QWidget
{
    Q_OBJECT
public:
    explicit UiWindowedTable(QWidget *parent = nullptr);
    ~UiWindowedTable() override;

    void setModel(QAbstractItemModel *model);
    QTableView *table() const;
    QScrollBar *scrollBar() const { return mScroll; }
    RowWindowModel *rows() const { return mRows; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updatePageRows();
    void onWindowMoved();
    void onCurrentChanged(const QModelIndex &current);
    // Up, Down, PageUp, PageDown, Ctrl+Home and Ctrl+End move over the
    // model's rows rather than the window's; false for other keys.
    bool moveCurrent(const QKeyEvent *key);
    void setCurrent(int sourceRow, int column);

    RowWindowModel *mRows;
    UiWindowTableView *mTable;
    QScrollBar *mScroll;
    int mCurrentRow = -1;
    int mCurrentColumn = 0;
    bool mRestoring = false;
};
