/*
 * Reads one battery's stored event records through CanService, checks each one, decodes it into a
 * row of text cells and shows the rows as a table that can be saved as CSV. OnStartRecording asks
 * for the record count, sets the progress range, starts the transfer and clears the table. Records
 * then arrive in OnNewHistoryEvent, which keeps only the current battery's valid ones, archives
 * each when an archive is attached and appends its row. showArchived fills the table from stored
 * records and blocks live ones until the next OnStartRecording.
 */
#include "history/HistoryEventModel.h"

#include "can/CanService.h"
#include "history/CsvFile.h"
#include "history/TableLook.h"
#include "logging/Log.h"
#include "store/HistoryArchive.h"

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QtEndian>
#include <array>

namespace {

// A battery or model code as text: its bytes up to the padding.
QString codeText(const QByteArray &code)
{
    // Example: bytes AB12 followed by zero padding give AB12; zero bytes are removed wherever they
    // occur, then outer spaces are trimmed.
    return QString::fromLatin1(code).remove(QChar(0)).trimmed();
}

// Shortest frame looked at: it covers the address byte at offset 7 and the two checksum bytes at
// the end.
constexpr int MinimumLength = 10;
constexpr int AddressByte = 7;
// Example: with the factor 0.1 used in decode, a raw 30250 shows as 25.0 and 29900 as -10.0.
constexpr int CurrentZero = 30000; // raw current of 0 A
// Temperatures are one byte stored 40 above the value, so a raw 65 shows as 25.
constexpr int TemperatureOffset = 40;
constexpr quint8 RelayOn = 1;
constexpr int CellCount = 16;
constexpr int SensorCount = 8;

const QHash<quint8, QString> &faultTexts()
{
    // A code missing here, 0 included, gives an empty FaultsID cell through QHash::value.
    static const QHash<quint8, QString> texts{
        {1, QStringLiteral("Cell Over Voltage Alarm")},
        {2, QStringLiteral("Cell Under Voltage Alarm")},
        {3, QStringLiteral("Pack Over Voltage Alarm")},
        {4, QStringLiteral("Pack Under Voltage Alarm")},
        {5, QStringLiteral("Cell Differential Voltage Alarm")},
        {6, QStringLiteral("Charge Hight Temperature Alarm")},
        {7, QStringLiteral("Discharge Hight Temperature Alarm")},
        {8, QStringLiteral("Charge Low Temperature Alarm")},
        {9, QStringLiteral("Discharge Low Temperature Alarm")},
        {10, QStringLiteral("Differential Temperature Alarm")},
        {11, QStringLiteral("Charge Over Current Alarm")},
        {12, QStringLiteral("Discharge Over Current Alarm")},
        {51, QStringLiteral("Cell Over Voltage Protect")},
        {52, QStringLiteral("Cell Under Voltage Protect")},
        {53, QStringLiteral("Pack Over Voltage Protect")},
        {54, QStringLiteral("Pack Under Voltage Protect")},
        {55, QStringLiteral("Cell Differential Voltage Protect")},
        {56, QStringLiteral("Charge Hight Temperature Protect")},
        {57, QStringLiteral("Discharge Hight Temperature Protect")},
        {58, QStringLiteral("Charge Low Temperature Protect")},
        {59, QStringLiteral("Discharge Low Temperature Protect")},
        {60, QStringLiteral("Differential Temperature Protect")},
        {61, QStringLiteral("Charge Over Current Protect")},
        {62, QStringLiteral("Discharge Over Current Protect")},
        {101, QStringLiteral("AFE-OV")},
        {102, QStringLiteral("AFE-UV")},
        {108, QStringLiteral("Duplicate Slave Address Error")},
        {109, QStringLiteral("Internal Can Communication Error")},
        {110, QStringLiteral("External Can Communication Error")},
        {111, QStringLiteral("Rs485 Communication Error")},
        {112, QStringLiteral("Voltage Detect Error")},
        {113, QStringLiteral("Temperature Detect Error")},
        {114, QStringLiteral("AFE Communication Error")},
    };
    return texts;
}

const std::array<quint16, 256> &crcTable()
{
    // Built once on first use: each entry is its byte value shifted through eight bit steps, so
    // modbusCrc handles a whole byte with one lookup.
    static const std::array<quint16, 256> table = [] {
        std::array<quint16, 256> entries{};
        for (int i = 0; i < 256; ++i) {
            quint16 crc = quint16(i);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
            entries[i] = crc;
        }
        return entries;
    }();
    return table;
}

// Readers of the record's fields; multi-byte values are big-endian.
class RecordReader
{
public:
    // Keeps only a pointer into the record's bytes. The record must outlive the reader and be long
    // enough for every offset read, since nothing here checks bounds.
    explicit RecordReader(const QByteArray &record)
        : mData(reinterpret_cast<const uchar *>(record.constData()))
    {
    }

    int byte(int offset) const { return mData[offset]; }
    // Two's complement, so a byte 0xFF reads as -1.
    int signedByte(int offset) const { return qint8(mData[offset]); }
    // The bytes at offset and offset + 1, the first one being the high byte.
    int word(int offset) const { return qFromBigEndian<quint16>(mData + offset); }
    // Offsetting the raw integer first keeps 0 A from printing as "-0.0".
    QString scaled(int offset, double factor, int decimals, int rawZero = 0) const
    {
        return QString::number((word(offset) - rawZero) * factor, 'f', decimals);
    }
    QString temperature(int offset) const { return QString::number(byte(offset) - TemperatureOffset); }
    QString relay(int offset) const
    {
        // Only the exact value 1 is On; any other byte shows as Off.
        return byte(offset) == RelayOn ? QStringLiteral("On") : QStringLiteral("Off");
    }

private:
    const uchar *mData;
};

} // namespace

HistoryEventModel::HistoryEventModel(CanService *service, QObject *parent)
    : QAbstractTableModel(parent), mService(service ? service : CanService::instance())
{
    // Every newData of the service reaches this slot, which filters out other batteries itself.
    connect(mService, &CanService::newData, this, &HistoryEventModel::OnNewHistoryEvent);
}

const QStringList &HistoryEventModel::header()
{
    static const QStringList names = [] {
        // Must list the columns in the order decode() fills them: 13 leading fields, 16 cell
        // voltages, 4 temperature extremes, 8 sensors and 6 relay and fault fields, 47 in all. The
        // table and the CSV export rely on both agreeing.
        QStringList list{"Date", "Time",     "SlaveNo",  "SumVolt",     "Curr",     "RemainCapacity", "SOC",
                         "SOH",  "DiffVolt", "MaxCellV", "MaxCellVNo.", "MinCellV", "MinCellVNo."};
        for (int cell = 1; cell <= CellCount; ++cell)
            list << QStringLiteral("Volt%1").arg(cell);
        list << "MaxCellT"
             << "MaxCellTNo."
             << "MinCellT"
             << "MinCellTNo.";
        for (int sensor = 1; sensor <= SensorCount; ++sensor)
            list << QStringLiteral("Temp%1").arg(sensor);
        list << "PrechargeRelay"
             << "ChargeRelay"
             << "DischargeRelay"
             << "PosRelay"
             << "FaultsID"
             << "AlarmLevel";
        return list;
    }();
    return names;
}

QString HistoryEventModel::faultText(quint8 code)
{
    return faultTexts().value(code);
}

quint16 HistoryEventModel::modbusCrc(const QByteArray &data)
{
    // Starts from 0xFFFF, so empty data gives 0xFFFF.
    quint16 crc = 0xFFFF;
    for (const char c : data)
        crc = quint16((crc >> 8) ^ crcTable()[(crc ^ quint8(c)) & 0xFF]);
    return crc;
}

QStringList HistoryEventModel::decode(const QByteArray &record, int deviceId)
{
    const RecordReader r(record);
    QStringList cells;
    cells.reserve(ColumnCount);
    // The year byte is added to 2000, and no part of the date or time is zero-padded, so minute 5
    // prints as 5.
    cells << QStringLiteral("%1-%2-%3").arg(2000 + r.byte(0)).arg(r.byte(1)).arg(r.byte(2))
          << QStringLiteral("%1:%2:%3").arg(r.byte(3)).arg(r.byte(4)).arg(r.byte(5))
          << QString::number(uint(deviceId)) << r.scaled(8, 0.1, 1) << r.scaled(10, 0.1, 1, CurrentZero)
          << r.scaled(12, 0.01, 2) << r.scaled(14, 0.1, 1) << r.scaled(16, 0.1, 1) << r.scaled(18, 0.001, 3)
          << r.scaled(20, 0.001, 3) << QString::number(r.signedByte(22)) << r.scaled(23, 0.001, 3)
          << QString::number(r.signedByte(25));
    for (int cell = 0; cell < CellCount; ++cell)
        cells << r.scaled(26 + 2 * cell, 0.001, 3);
    cells << r.temperature(58) << QString::number(r.byte(59)) << r.temperature(60)
          << QString::number(r.byte(61));
    for (int sensor = 0; sensor < SensorCount; ++sensor)
        cells << r.temperature(62 + sensor);
    cells << r.relay(70) << r.relay(71) << r.relay(72) << r.relay(73) << faultText(quint8(r.byte(74)))
          << QString::number(r.signedByte(75));
    return cells;
}

int HistoryEventModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mRows.size();
}

int HistoryEventModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : header().size();
}

QVariant HistoryEventModel::data(const QModelIndex &index, int role) const
{
    // Columns are bounded by ColumnCount, so every decoded row must hold at least that many cells.
    if (!index.isValid() || index.row() >= mRows.size() || index.column() >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return mRows.at(index.row()).at(index.column());
    if (role == Qt::FontRole)
        return TableLook::cellFont(QFont::Normal);
    return QVariant();
}

QVariant HistoryEventModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return TableLook::headerData(header(), section, orientation, role);
}

void HistoryEventModel::OnStartRecording(int deviceId)
{
    // Set before any request, so even when the count read below fails, this battery's records pass
    // the filter in OnNewHistoryEvent and OnStopRecording can address it.
    mDeviceId = deviceId;
    quint32 total = 0;
    if (mService->readEventCount(uchar(deviceId), total) != CanService::Success)
        return;
    mTotal = int(total);
    emit newProgressRange(mTotal);
    mReceived = 0;
    emit newProgressValue(mReceived);
    QByteArray batteryCode;
    QByteArray modelCode;
    // The codes are read only for the archive, and their results are not checked, so a failed read
    // leaves an empty code.
    if (mArchive) {
        mService->readBatteryCode(uchar(deviceId), batteryCode);
        mService->readModelCode(uchar(deviceId), modelCode);
    }
    if (mService->startEventTransfer(uchar(deviceId)) != CanService::Success) {
        LOG_WARN() << "HistoryEventModel::OnStartRecording: failed to transfer data.";
        return;
    }
    // Rows are cleared only after the transfer has started, so a failed start keeps the table as
    // it was; clearing mShowingArchived lets live records in again.
    mShowingArchived = false;
    removeAllRows();
    if (mArchive)
        mReadout = mArchive->beginReadout(deviceId, codeText(batteryCode), codeText(modelCode),
                                          QDateTime::currentDateTime());
    LOG_DEBUG() << "HistoryEventModel::OnStartRecording: transfering data.";
}

// Before the first read there is no battery to address: nothing goes out.
void HistoryEventModel::OnStopRecording()
{
    if (mDeviceId >= 0)
        mService->stopEventTransfer(uchar(mDeviceId));
}

// The battery is the caller's choice, not the one last read: the rows
// shown may belong to another battery than the one the user now deletes.
void HistoryEventModel::OnClearRecordingData(int deviceId)
{
    // Outside 0 to SlaveCount - 1 no command is sent, but the table is still emptied.
    if (deviceId >= 0 && deviceId < CanService::SlaveCount)
        mService->clearEvents(uchar(deviceId));
    removeAllRows();
}

void HistoryEventModel::OnSaveRecordingData(QString path)
{
    // Runs synchronously over the rows as they are now; a Written result emits nothing.
    const int result =
        CsvFile::writeTable(path, header(), mRows.size(), [this](int row) { return mRows.at(row); });
    if (result == CsvFile::OpenFailed)
        emit savingDataError(tr("failed to open file: ") + path);
    else if (result == CsvFile::WriteFailed)
        emit savingDataError(tr("failed to write file: ") + path);
}

void HistoryEventModel::OnNewHistoryEvent(uchar slave, QByteArray data)
{
    const int n = data.size();
    // Frames from other batteries, and frames too short to hold an address and a checksum, stop
    // here before any byte is indexed.
    if (int(slave) != mDeviceId || n < MinimumLength)
        return;
    const quint16 received = quint16(quint8(data.at(n - 2)) << 8 | quint8(data.at(n - 1)));
    const quint16 crc = modbusCrc(data.left(n - 2));
    // The checksum travels low byte first: for a computed CRC of 0x1234 the frame must end in 0x34
    // then 0x12, which read big-endian is 0x3412.
    const quint16 computed = quint16(crc << 8 | crc >> 8);
    if (received != computed) {
        LOG_WARN().noquote() << "HistoryEventModel::OnNewHistoryEvent: check sum error for slave: "
                             << uint(slave) << "; recv: " << QString::number(received, 16)
                             << "; calced: " << QString::number(computed, 16)
                             << "; data: " << CanService::hexTrace(data);
        return;
    }
    // Checked after the checksum, so a corrupted frame is logged rather than dropped silently.
    if (quint8(data.at(AddressByte)) != slave)
        return;
    // Only whole records are decoded: a shorter one would be read past its end.
    if (n != RecordSize) {
        LOG_WARN() << "HistoryEventModel::OnNewHistoryEvent: record of wrong length dropped:" << n;
        return;
    }
    // While archived records are shown, live ones are neither counted, archived nor added.
    if (mShowingArchived)
        return;
    ++mReceived;
    emit newProgressValue(mReceived);
    if (mArchive)
        mArchive->addEvent(mReadout, data);
    // Appended one row at a time, so attached views only learn of the new row.
    beginInsertRows(QModelIndex(), mRows.size(), mRows.size());
    mRows.append(decode(data, mDeviceId));
    endInsertRows();
}

void HistoryEventModel::showArchived(int deviceId, const QVector<QByteArray> &records)
{
    // Set before the reset and cleared only by a successful OnStartRecording. mDeviceId is left
    // alone, so deviceId here only fills the SlaveNo column.
    mShowingArchived = true;
    beginResetModel();
    mRows.clear();
    for (const QByteArray &record : records)
        mRows.append(decode(record, deviceId));
    endResetModel();
}

void HistoryEventModel::removeAllRows()
{
    // beginRemoveRows needs a first row not past the last one, which an empty table cannot give.
    if (mRows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, mRows.size() - 1);
    mRows.clear();
    endRemoveRows();
}
