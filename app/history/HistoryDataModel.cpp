/*
 * Keeps the table as text in mCells. The constructor fills the label columns, puts 0 in each value
 * cell and starts a QTimer that refreshes the value cells every IntervalMs. Nothing is read until
 * Slot_ShowMonitorData picks a battery. From then on, each tick reads that battery's ValueCells
 * signals from the catalogue, formats them and emits dataChanged for each value column. Views only
 * ever read the stored strings.
 */
#include "history/HistoryDataModel.h"

#include "can/SignalValues.h"

#include <QFont>

namespace {

// Example: Hours turns 3.5 into 03.50, Count turns 7 into 0007 and Energy turns 123 into 000123;
// wider values are not cut.
enum class Format
{
    Hours,  // fixed 2 decimals, at least 5 characters, 0-padded
    Count,  // integer, at least 4 digits
    Energy, // integer, at least 6 digits
};

// Places one catalogue signal at a grid position, which must be a value cell where the constructor
// put 0, not a label.
struct ValueCell
{
    int row;
    int column;
    int signal;
    Format format;
};

// In refresh order.
const ValueCell ValueCells[] = {
    {0, 1, 98, Format::Hours},  {0, 3, 94, Format::Count},  {0, 5, 93, Format::Energy},
    {1, 1, 99, Format::Hours},  {1, 3, 95, Format::Count},  {1, 5, 75, Format::Hours},
    {2, 1, 100, Format::Hours}, {2, 3, 96, Format::Count},  {3, 1, 101, Format::Hours},
    {3, 3, 97, Format::Count},  {4, 1, 102, Format::Hours}, {5, 1, 103, Format::Hours},
    {6, 1, 104, Format::Hours}, {7, 1, 105, Format::Hours},
};

// The value columns and how many of their rows hold values.
const struct
{
    int column;
    int rows;
} ValueColumns[] = {{1, 8}, {3, 4}, {5, 2}};

QString formatted(const QVariant &value, Format format)
{
    const QLatin1Char zero('0');
    switch (format) {
    case Format::Hours:
        return QStringLiteral("%1").arg(value.toDouble(), 5, 'f', 2, zero);
    case Format::Count:
        return QStringLiteral("%1").arg(value.toLongLong(), 4, 10, zero);
    case Format::Energy:
        return QStringLiteral("%1").arg(value.toLongLong(), 6, 10, zero);
    }
    // Reached only for a value outside the three enumerators.
    return QString();
}

} // namespace

HistoryDataModel::HistoryDataModel(const AbstractSignalValue *values, QObject *parent)
    : QAbstractTableModel(parent),
      mValues(values ? values : SignalValues::instance()), mHeader{QString(),   tr("Hrs"), QString(),
                                                                   tr("Times"), QString(), tr("kWh")}
{
    const QString o = QStringLiteral("0");
    const QString e;
    mCells = {
        {tr("-20-0 ℃"), o, tr("Voltage >56.5V"), o, tr("Total Discharge KWH"), o},
        {tr("0-10 ℃"), o, tr("Voltage <51.0V"), o, tr("Rated Capacity Ah"), o},
        {tr("10-15 ℃"), o, tr("Charge Relay Protect"), o, e, e},
        {tr("15-45 ℃"), o, tr("Discharge Relay Protect"), o, e, e},
        {tr("45-65 ℃"), o, e, e, e, e},
        {tr(">65 ℃"), o, e, e, e, e},
        {tr("Charge >0.6C"), o, e, e, e, e},
        {tr("Discharge >0.6C"), o, e, e, e, e},
    };
    mTimer.setInterval(IntervalMs);
    connect(&mTimer, &QTimer::timeout, this, &HistoryDataModel::OnTimerTimeout);
    mTimer.start();
}

int HistoryDataModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : RowCount;
}

int HistoryDataModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mHeader.size();
}

QVariant HistoryDataModel::data(const QModelIndex &index, int role) const
{
    // Rows past RowCount and columns past the six header entries get no data, which keeps at()
    // inside mCells.
    if (!index.isValid() || index.row() >= RowCount || index.column() >= mHeader.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return mCells.at(index.row()).at(index.column());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return QVariant();
}

QVariant HistoryDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= mHeader.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return mHeader.at(section);
    if (role == Qt::FontRole)
        return QFont(QStringLiteral("Microsoft YaHei"), 15, QFont::Bold);
    return QVariant();
}

void HistoryDataModel::Slot_ShowMonitorData(uint devId)
{
    // Takes effect at the next tick, up to IntervalMs later; until then the cells keep the
    // previous battery's text.
    mDeviceId = int(devId);
}

void HistoryDataModel::OnTimerTimeout()
{
    if (mDeviceId < 0)
        return;
    for (const ValueCell &cell : ValueCells)
        mCells[cell.row][cell.column] =
            formatted(mValues->value(quint32(mDeviceId), cell.signal), cell.format);
    // Emitted on every tick, whether or not a value changed.
    for (const auto &column : ValueColumns)
        emit dataChanged(index(0, column.column), index(column.rows - 1, column.column));
}
