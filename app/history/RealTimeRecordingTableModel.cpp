/*
 * Records live battery signals into a table backed by a file on disk. A 2 s timer takes one
 * snapshot row for each recorded battery, encodes its 63 values with a codec built from the
 * catalogue's decimals for each column, and appends the batch to the recording store; the shown
 * row count then grows by the rows that pass the device filter. Views and CSV export read rows
 * back through a 256-row page cache filtered by the shown device, and decode cells to text only
 * when asked. Start, stop, clear, open and delete move the store between recording, stopped and
 * read-only use; in read-only use the model shows an earlier file and timer ticks leave it alone.
 */
#include "history/RealTimeRecordingTableModel.h"

#include "can/SignalValues.h"
#include "history/CsvFile.h"
#include "history/TableLook.h"
#include "store/RecordingFolder.h"

#include <QDateTime>
#include <QFont>

namespace {

constexpr int DateColumn = 0;
constexpr int TimeColumn = 1;
constexpr int DeviceColumn = 2;
// Signal numbers above this take DecimalsBeyondCatalogue instead of a lookup in the catalogue's
// decimals.
constexpr int LastCatalogueSignal = 209;
constexpr int DecimalsBeyondCatalogue = 3;

// One signal column: its header text and the catalogue signal that fills it; its array index plus
// FirstSignalColumn is its table column.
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
// Keeps the array and ColumnCount in step (66 - 3 = 63 entries), so signalOfColumn and snapshot
// cannot index past its end.
static_assert(sizeof(SignalColumns) / sizeof(SignalColumns[0]) ==
                  RealTimeRecordingTableModel::ColumnCount - RealTimeRecordingTableModel::FirstSignalColumn,
              "one entry per signal column");

// The decimals of the recorded signals, in column order.
QList<int> signalDecimals(const AbstractSignalValue *values)
{
    // One entry for each SignalColumns entry, in the same order, so the codec pairs each encoded
    // value with the decimals of its own column.
    QList<int> decimals;
    for (const Column &column : SignalColumns)
        decimals << (column.signal > LastCatalogueSignal ? DecimalsBeyondCatalogue
                                                         : values->decimals().value(column.signal));
    return decimals;
}

bool isOnline(const QVariant &status)
{
    // A status the catalogue does not hold (an invalid QVariant) counts as offline, as does the
    // explicit offline status.
    return status.isValid() && status.toInt() != AbstractSignalValue::StatusOffline;
}

} // namespace

// mValues is declared before mCodec, so it is set (falling back to the shared catalogue) before
// signalDecimals reads it; swapping those members would hand the codec a null pointer.
RealTimeRecordingTableModel::RealTimeRecordingTableModel(const AbstractSignalValue *values, QObject *parent)
    : QAbstractTableModel(parent), mValues(values ? values : SignalValues::instance()),
      mCodec(signalDecimals(mValues)), mFolder(RecordingFolder::path())
{
    mTimer.setInterval(IntervalMs);
    connect(&mTimer, &QTimer::timeout, this, &RealTimeRecordingTableModel::OnTimerTimeout);
}

RealTimeRecordingTableModel::~RealTimeRecordingTableModel()
{
    // Only a stopped recording this model may write is deleted; one still in Recording state stays
    // on disk, and a file opened read-only is never removed here.
    if (!mReadOnly && mStore.isOpen() && mStore.state() == RecordingStore::State::Stopped)
        mStore.remove();
}

const QStringList &RealTimeRecordingTableModel::header()
{
    // Built on the first call: Date, Time and SlaveNo, then the 63 signal names, 66 entries in
    // all.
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
    // Example: column 3 gives signal 0 (SumVolt) and column 65 gives 38; columns 0 to 2 and 66
    // upward give -1.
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

const RecordingStore::Row *RealTimeRecordingTableModel::row(int index) const
{
    // On a miss the aligned page holding index is loaded for mShownDevice. Example: index 600
    // loads rows 512 to 767 and sets mPageFirst to 512; a short page ending before index yields
    // nullptr. The pointer returned points into mPage and is invalid after the next call that
    // loads another page.
    if (mPageFirst < 0 || index < mPageFirst || index >= mPageFirst + mPage.size()) {
        mPageFirst = index - index % PageRows;
        mPage = mStore.rows(mShownDevice, mPageFirst, PageRows);
        if (index >= mPageFirst + mPage.size())
            return nullptr;
    }
    return &mPage.at(int(index - mPageFirst));
}

QVariant RealTimeRecordingTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return QVariant();
    // The font is answered before the row is read, so styling never touches the store.
    if (role == Qt::FontRole)
        return TableLook::cellFont(QFont::Normal);
    if (role != Qt::DisplayRole)
        return QVariant();
    const RecordingStore::Row *shown = row(index.row());
    if (!shown)
        return QVariant();
    switch (index.column()) {
    case DateColumn:
        // Rows keep the date as a Julian day number and the time as milliseconds since midnight;
        // both become text only here.
        return QDate::fromJulianDay(shown->day).toString(QStringLiteral("yyyy-MM-dd"));
    case TimeColumn:
        return QTime::fromMSecsSinceStartOfDay(shown->msecs).toString(QStringLiteral("hh:mm:ss"));
    case DeviceColumn:
        return uint(shown->device);
    default:
        // The whole row is decoded for each cell asked for; value() gives an empty text when the
        // decoded list is too short.
        return mCodec.texts(shown->cells).value(index.column() - FirstSignalColumn);
    }
}

QVariant RealTimeRecordingTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return TableLook::headerData(header(), section, orientation, role);
}

// A column without a signal (the device ID) takes the decimals of signal 0.
int RealTimeRecordingTableModel::decimals(int column) const
{
    // Example: DeviceColumn (2) has no signal, so -1 becomes 0 and the device ID is printed with
    // SumVolt's decimals.
    const int signal = qMax(signalOfColumn(column), 0);
    if (signal > LastCatalogueSignal)
        return DecimalsBeyondCatalogue;
    return mValues->decimals().value(signal);
}

QStringList RealTimeRecordingTableModel::csvFields(int index) const
{
    const RecordingStore::Row *shown = row(index);
    if (!shown)
        return QStringList();
    const QStringList values = mCodec.texts(shown->cells);
    // A row that decodes to a different count than the codec expects counts as damaged; the caller
    // gets an empty list and reports it.
    if (values.size() != mCodec.valueCount())
        return QStringList();
    // Rows of one day follow each other: the day's text (its local midnight,
    // a time-zone lookup) is made once.
    if (shown->day != mTextDay) {
        mTextDay = shown->day;
        mDayText =
            QDate::fromJulianDay(shown->day).startOfDay().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(shown->msecs);
    // The day's midnight text, the time of day and the device ID in fixed notation, followed by
    // the decoded signal texts.
    return QStringList{mDayText, QVariant(time).toString(),
                       CellCodec::fixed(shown->device, decimals(DeviceColumn))} +
           values;
}

void RealTimeRecordingTableModel::OnStartRecording(int deviceId)
{
    // Kept even when recording every battery, as devicesToRecord falls back to it when
    // mAllBatteries is off.
    mDeviceId = deviceId;
    if (mReadOnly) {
        // An earlier recording shown stays as it is; a new one begins.
        beginResetModel();
        mStore.close();
        mReadOnly = false;
        resetRows();
        endResetModel();
    }
    // A store left open by OnStopRecording is reused, so a stop followed by a start keeps
    // appending to the same file; only a missing store gets a new one.
    if (!mStore.isOpen() && !createStore())
        return;
    mStore.setState(RecordingStore::State::Recording);
    mTimer.start();
}

bool RealTimeRecordingTableModel::createStore()
{
    const RecordingStore::Status status = mStore.create(mFolder, mAllBatteries);
    if (status == RecordingStore::Status::Ok)
        return true;
    // The timer stops as well, since OnClearRecordingData calls this while recording is running.
    mTimer.stop();
    emit recordingError(RecordingStore::statusText(status, mStore.path()) + QLatin1Char('\n') +
                        mStore.errorText());
    return false;
}

void RealTimeRecordingTableModel::OnStopRecording()
{
    // The file stays open and on disk; clear, delete or the destructor remove it later.
    mTimer.stop();
    if (mStore.isOpen() && !mReadOnly)
        mStore.setState(RecordingStore::State::Stopped);
}

void RealTimeRecordingTableModel::OnSaveRecordingData(QString path)
{
    bool damaged = false;
    // rowCount() and csvFields() both go through mShownDevice, so only the shown battery is saved;
    // rows are read in order, loading a new page every 256 rows.
    const int result = CsvFile::writeTable(path, header(), rowCount(), [this, &damaged](int row) {
        const QStringList fields = csvFields(row);
        damaged = damaged || fields.isEmpty();
        return fields;
    });
    // Open and write failures come first; a damaged row is reported only once the CSV was written,
    // and the message names the recording file, not the CSV.
    if (result == CsvFile::OpenFailed)
        emit savingDataError(tr("failed to open file: ") + path);
    else if (result == CsvFile::WriteFailed)
        emit savingDataError(tr("failed to write file: ") + path);
    else if (damaged)
        emit savingDataError(tr("some rows could not be read from the recording file: ") + mStore.path());
}

void RealTimeRecordingTableModel::OnClearRecordingData()
{
    // Views are told about the removal before the store is deleted, so they never see a count with
    // no rows behind it.
    const int rows = rowCount();
    if (rows > 0)
        beginRemoveRows(QModelIndex(), 0, rows - 1);
    mStore.remove();
    // Clearing also removes a file opened read-only and leaves read-only use.
    mReadOnly = false;
    mRows = 0;
    mPage.clear();
    mPageFirst = -1;
    if (rows > 0)
        endRemoveRows();
    // Recording goes on, into a new file, at its pace.
    if (isRecording())
        createStore();
}

void RealTimeRecordingTableModel::deleteRecording()
{
    // Unlike OnClearRecordingData, no new file is made; a running timer then finds the store
    // closed and records nothing until the next start.
    beginResetModel();
    mStore.remove();
    mReadOnly = false;
    mRows = 0;
    mPage.clear();
    mPageFirst = -1;
    endResetModel();
}

RecordingStore::Status RealTimeRecordingTableModel::openRecording(const QString &path)
{
    // The timer stops first so no tick appends while the store is replaced; the running recording
    // is closed, not removed, and stays on disk.
    mTimer.stop();
    beginResetModel();
    mStore.close();
    const RecordingStore::Status status = mStore.open(path);
    // Success makes the model read-only: ticks skip the file and OnStartRecording closes it before
    // recording anew.
    mReadOnly = status == RecordingStore::Status::Ok;
    mRows = int(mStore.rowCount(mShownDevice));
    mPage.clear();
    mPageFirst = -1;
    endResetModel();
    return status;
}

void RealTimeRecordingTableModel::setShownDevice(int device)
{
    beginResetModel();
    // Any negative device means all rows; resetRows drops the page cache because pages are
    // filtered by device.
    mShownDevice = device < 0 ? -1 : device;
    resetRows();
    endResetModel();
}

void RealTimeRecordingTableModel::resetRows()
{
    mRows = int(mStore.rowCount(mShownDevice));
    mPage.clear();
    mPageFirst = -1;
}

QVector<int> RealTimeRecordingTableModel::devicesToRecord() const
{
    // A single battery is recorded without an online check; with all batteries, those whose status
    // is missing or offline are skipped, so a tick may store no rows.
    if (!mAllBatteries)
        return {mDeviceId};
    QVector<int> devices;
    for (int device = 0; device < int(AbstractSignalValue::DeviceCount); ++device) {
        if (isOnline(mValues->value(quint32(device), AbstractSignalValue::StatusSignal)))
            devices << device;
    }
    return devices;
}

RecordingStore::Row RealTimeRecordingTableModel::snapshot(int device, const QDateTime &now) const
{
    QVector<double> numbers;
    numbers.reserve(ColumnCount - FirstSignalColumn);
    for (const Column &column : SignalColumns)
        numbers << AbstractSignalValue::number(mValues->value(quint32(device), column.signal));
    // Values are encoded in SignalColumns order, the order signalDecimals gave the codec.
    return {now.date().toJulianDay(), now.time().msecsSinceStartOfDay(), device, mCodec.encode(numbers)};
}

void RealTimeRecordingTableModel::OnTimerTimeout()
{
    if (!mStore.isOpen() || mReadOnly)
        return;
    // One timestamp for the whole tick, so the rows of all batteries taken together share their
    // date and time.
    const QDateTime now = QDateTime::currentDateTime();
    QVector<RecordingStore::Row> rows;
    int shown = 0;
    for (const int device : devicesToRecord()) {
        rows << snapshot(device, now);
        // Counts only the rows the filtered table shows. Example: with batteries 0, 2 and 5 online
        // and shown device 2, three rows are stored and shown is 1.
        shown += mShownDevice < 0 || mShownDevice == device;
    }
    if (!mStore.append(rows)) {
        // The file keeps what it had; it stays marked as recording, so a
        // later start offers it again.
        mTimer.stop();
        // The row count is read again from the store instead of keeping mRows.
        beginResetModel();
        resetRows();
        endResetModel();
        emit recordingError(tr("Recording stopped: the recording file cannot be written (%1). The rows "
                               "recorded so far are kept.")
                                .arg(mStore.errorText()));
        return;
    }
    if (shown == 0)
        return;
    // The new rows follow the last shown one: rows mRows to mRows + shown - 1.
    beginInsertRows(QModelIndex(), mRows, mRows + shown - 1);
    mRows += shown;
    endInsertRows();
}
