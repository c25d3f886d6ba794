#pragma once

#include <QFont>
#include <QStringList>
#include <QVariant>

// What the history tables show alike: their font, and their headers
// (titles across the top, row numbers from 1 down the side).
namespace TableLook {

QFont cellFont(QFont::Weight weight);
QVariant headerData(const QStringList &header, int section, Qt::Orientation orientation, int role);

} // namespace TableLook
