#pragma once

#include <QTableView>
#include <QVector>

// The table of a UiWindowedTable. Its columns fitted to their contents
// measure only the rows in sight, and its side header only the numbers in
// sight; as the window moves they only widen, so the columns do not jump at
// every step. They fit afresh when the rows are replaced as a whole.
class UiWindowTableView : public QTableView
{
    Q_OBJECT
public:
    explicit UiWindowTableView(QWidget *parent = nullptr);

    // After the rows shown changed: the side header keeps the widest it was.
    void keepSideWidth();
    // The rows were replaced: widths fit the new rows, narrower or not.
    void forgetWidths();

protected:
    int sizeHintForColumn(int column) const override;

private:
    mutable QVector<int> mWidths;
};
