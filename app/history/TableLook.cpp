/*
 * Builds the history tables' cell font and answers their header queries from a list of column
 * titles.
 */
#include "history/TableLook.h"

namespace TableLook {

QFont cellFont(QFont::Weight weight)
{
    return QFont(QStringLiteral("Microsoft YaHei"), 10, weight);
}

QVariant headerData(const QStringList &header, int section, Qt::Orientation orientation, int role)
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    // A column past the titles, or a negative one, gets an empty QVariant rather than an error.
    if (section < 0 || section >= header.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return header.at(section);
    if (role == Qt::FontRole)
        return cellFont(QFont::Bold);
    return QVariant();
}

} // namespace TableLook
