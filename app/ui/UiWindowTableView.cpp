/*
 * A table view whose column size hints only grow: sizeHintForColumn keeps the widest hint each
 * column has had in mWidths, so auto-sized columns do not shrink as rows scroll. keepSideWidth
 * ratchets the row header's minimum width the same way. forgetWidths resets both, for example for
 * new contents.
 */
#include "ui/UiWindowTableView.h"

#include <QHeaderView>
#include <algorithm>

UiWindowTableView::UiWindowTableView(QWidget *parent) : QTableView(parent) {}

void UiWindowTableView::keepSideWidth()
{
    QHeaderView *side = verticalHeader();
    side->setMinimumWidth(std::max(side->minimumWidth(), side->sizeHint().width()));
}

void UiWindowTableView::forgetWidths()
{
    mWidths.clear();
    verticalHeader()->setMinimumWidth(0);
}

int UiWindowTableView::sizeHintForColumn(int column) const
{
    if (column < 0)
        return QTableView::sizeHintForColumn(column);
    // mWidths is resized in a const method, so it must be mutable. Columns are added on first use.
    if (column >= mWidths.size())
        mWidths.resize(column + 1);
    mWidths[column] = std::max(mWidths.at(column), QTableView::sizeHintForColumn(column));
    return mWidths.at(column);
}
