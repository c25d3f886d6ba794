#include "history/RealTimeRecordingTableModel.h"

#include "can/SignalValues.h"
#include "history/CsvFile.h"
#include "history/TableLook.h"

#include <QDateTime>
#include <QFont>
#include <limits>

namespace {

constexpr int DateColumn = 0;
constexpr int TimeColumn = 1;
constexpr int DeviceColumn = 2;
constexpr int LastCatalogueSignal = 209;
constexpr int DecimalsBeyondCatalogue = 3;
// Marks a cell whose value is kept in the exact table.
constexpr qint32 Aside = std::numeric_limits<qint32>::min();

struct Column
{
    const char *name;
    int signal;
};

// Columns 3 to 65 and the signals they record.
const Column SignalColumns[] = {
    {"SumVolt", 0},
    {"Curr", 1},
    {"RemainCapacity", 63},
    {"SOC", 2},
    {"SOH", 3},
    {"DiffVolt", 73},
    {"MaxCellV", 69},
    {"MaxCellVNo.", 70},
    {"MinCellV", 71},
    {"MinCellVNo.", 72},
    {"Volt1", 114},
    {"Volt2", 115},
    {"Volt3", 116},
    {"Volt4", 117},
    {"Volt5", 118},
    {"Volt6", 119},
    {"Volt7", 120},
    {"Volt8", 121},
    {"Volt9", 122},
    {"Volt10", 123},
    {"Volt11", 124},
    {"Volt12", 125},
    {"Volt13", 126},
    {"Volt14", 127},
    {"Volt15", 128},
    {"Volt16", 129},
    {"MaxCellT", 64},
    {"MaxCellTNo.", 65},
    {"MinCellT", 66},
    {"MinCellTNo.", 67},
    {"Temp1", 106},
    {"Temp2", 107},
    {"Temp3", 108},
    {"Temp4", 109},
    {"Temp5", 110},
    {"Temp6", 111},
    {"Temp7", 112},
    {"Temp8", 113},
    {"PrechargeRelay", 60},
    {"ChargeRelay", 58},
    {"DischargeRelay", 59},
    {"PosRelay", 61},
    {"CellOverVolt", 16},
    {"CellUnderVolt", 17},
    {"PackOverVolt", 22},
    {"PackUnderVolt", 23},
    {"CellDiffVolt", 13},
    {"ChargeHi-Temp", 9},
    {"DischargeHi-Temp", 10},
    {"ChargeLo-Temp", 11},
    {"DischargeLo-Temp", 12},
    {"DiffTemp", 14},
    {"ChargeOverCurr", 7},
    {"DischargeOverCurr", 8},
    {"AFE-OV", 27},
    {"AFE-UV", 28},
    {"DuplicateSlaveAddrError", 34},
    {"Inter-CanCommunError", 35},
    {"Exter-CanCommunError", 36},
    {"Rs485CommunicationError", 37},
    {"VoltageDetectError", 40},
    {"TemperatureDetectError", 41},
    {"AFECommunicationError", 38},
};
static_assert(sizeof(SignalColumns) / sizeof(SignalColumns[0]) ==
                  RealTimeRecordingTableModel::ColumnCount - RealTimeRecordingTableModel::FirstSignalColumn,
              "one entry per signal column");

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The text of a value scaled by 10^decimals, as fixed() gives it.
QString scaledText(qint32 scaled, int decimals)
{
    const qint64 magnitude = qAbs(qint64(scaled));
    QString digits = QString::number(magnitude).rightJustified(decimals + 1, QLatin1Char('0'));
    if (decimals > 0)
        digits.insert(digits.size() - decimals, QLatin1Char('.'));
    return scaled < 0 ? QLatin1Char('-') + digits : digits;
}

// The scaled cell that gives text back, if there is one.
bool scale(const QString &text, int decimals, qint32 &scaled)
{
    bool ok = false;
    const qint64 wide = QString(text).remove(QLatin1Char('.')).toLongLong(&ok);
    if (!ok || wide <= Aside || wide > std::numeric_limits<qint32>::max())
        return false;
    scaled = qint32(wide);
    return scaledText(scaled, decimals) == text;
}

} // namespace

RealTimeRecordingTableModel::RealTimeRecordingTableModel(const AbstractSignalValue *values, QObject *parent)
    : QAbstractTableModel(parent), mValues(values ? values : SignalValues::instance())
{
    mTimer.setInterval(IntervalMs);
    connect(&mTimer, &QTimer::timeout, this, &RealTimeRecordingTableModel::OnTimerTimeout);
}

const QStringList &RealTimeRecordingTableModel::header()
{
    static const QStringList names = [] {
        QStringList list{QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("SlaveNo")};
        for (const Column &column : SignalColumns)
            list << QLatin1String(column.name);
        return list;
    }();
    return names;
}

int RealTimeRecordingTableModel::signalOfColumn(int column)
{
    if (column < FirstSignalColumn || column >= ColumnCount)
        return -1;
    return SignalColumns[column - FirstSignalColumn].signal;
}

int RealTimeRecordingTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mRows;
}

int RealTimeRecordingTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : header().size();
}

QVariant RealTimeRecordingTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return QVariant();
    if (role == Qt::FontRole)
        return TableLook::cellFont(QFont::Normal);
    if (role != Qt::DisplayRole)
        return QVariant();
    const int row = index.row();
    switch (index.column()) {
    case DateColumn:
        return QDate::fromJulianDay(cell(row, DateColumn)).toString(QStringLiteral("yyyy-MM-dd"));
    case TimeColumn:
        return QTime::fromMSecsSinceStartOfDay(cell(row, TimeColumn)).toString(QStringLiteral("hh:mm:ss"));
    case DeviceColumn:
        return uint(cell(row, DeviceColumn));
    default:
        return valueText(row, index.column());
    }
}

QVariant RealTimeRecordingTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return TableLook::headerData(header(), section, orientation, role);
}

// A column without a signal (the device ID) takes the decimals of signal 0.
int RealTimeRecordingTableModel::decimals(int column) const
{
    const int signal = qMax(signalOfColumn(column), 0);
    if (signal > LastCatalogueSignal)
        return DecimalsBeyondCatalogue;
    return mValues->decimals().value(signal);
}

QString RealTimeRecordingTableModel::valueText(int row, int column) const
{
    const qint32 scaled = cell(row, column);
    if (scaled == Aside)
        return fixed(mExact.value(qint64(row) * ColumnCount + column), decimals(column));
    return scaledText(scaled, decimals(column));
}

QStringList RealTimeRecordingTableModel::csvFields(int row) const
{
    const QDate date = QDate::fromJulianDay(cell(row, DateColumn));
    const QTime time = QTime::fromMSecsSinceStartOfDay(cell(row, TimeColumn));
    QStringList fields{date.startOfDay().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                       QVariant(time).toString(), fixed(cell(row, DeviceColumn), decimals(DeviceColumn))};
    for (int column = FirstSignalColumn; column < ColumnCount; ++column)
        fields << valueText(row, column);
    return fields;
}

void RealTimeRecordingTableModel::OnStartRecording(int deviceId)
{
    mDeviceId = deviceId;
    mTimer.start();
}

void RealTimeRecordingTableModel::OnStopRecording()
{
    mTimer.stop();
}

void RealTimeRecordingTableModel::OnSaveRecordingData(QString path)
{
    const int result =
        CsvFile::writeTable(path, header(), rowCount(), [this](int row) { return csvFields(row); });
    if (result == CsvFile::OpenFailed)
        emit savingDataError(tr("failed to open file: ") + path);
    else if (result == CsvFile::WriteFailed)
        emit savingDataError(tr("failed to write file: ") + path);
}

void RealTimeRecordingTableModel::OnClearRecordingData()
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    beginRemoveRows(QModelIndex(), 0, rows - 1);
    mBlocks.clear();
    mRows = 0;
    mExact.clear();
    endRemoveRows();
}

void RealTimeRecordingTableModel::appendValue(QVector<qint32> &block, const QVariant &value, int column)
{
    const double number = AbstractSignalValue::number(value);
    const QString text = fixed(number, decimals(column));
    qint32 scaled = 0;
    if (!scale(text, decimals(column), scaled)) {
        mExact.insert(qint64(mRows) * ColumnCount + column, number);
        scaled = Aside;
    }
    block.append(scaled);
}

void RealTimeRecordingTableModel::OnTimerTimeout()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (mRows % BlockRows == 0) {
        mBlocks.append(QVector<qint32>());
        mBlocks.last().reserve(BlockRows * ColumnCount);
    }
    QVector<qint32> &block = mBlocks.last();
    beginInsertRows(QModelIndex(), mRows, mRows);
    block.append(qint32(now.date().toJulianDay()));
    block.append(now.time().msecsSinceStartOfDay());
    block.append(mDeviceId);
    for (int column = FirstSignalColumn; column < ColumnCount; ++column)
        appendValue(block, mValues->value(quint32(mDeviceId), signalOfColumn(column)), column);
    ++mRows;
    endInsertRows();
}
