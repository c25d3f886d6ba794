#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

class CanService;
class HistoryArchive;

// The history events stored in one battery: read through the CAN service,
// checked against their CRC-16/MODBUS, decoded into rows of 47 texts, and
// saved as CSV.
class HistoryEventModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int RecordSize = 78;
    static constexpr int ColumnCount = 47;

    // Talks to the program's CAN service unless given another.
    explicit HistoryEventModel(CanService *service = nullptr, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static const QStringList &header();
    // The text of a fault code; empty for codes without one.
    static QString faultText(quint8 code);
    // CRC-16/MODBUS (reflected 0xA001, initial 0xFFFF), by table.
    static quint16 modbusCrc(const QByteArray &data);
    // The 47 cells of a 78-byte record read from battery deviceId.
    static QStringList decode(const QByteArray &record, int deviceId);

    int deviceId() const { return mDeviceId; }
    int total() const { return mTotal; }
    int received() const { return mReceived; }

    // Keeps every read-out in archive as well (with the battery's codes, read
    // before the transfer); none by default.
    void setArchive(HistoryArchive *archive) { mArchive = archive; }
    // Shows the records of an earlier read-out of battery deviceId in place
    // of the rows; records arriving from a battery are ignored until the
    // next read starts.
    void showArchived(int deviceId, const QVector<QByteArray> &records);

signals:
    void savingDataError(QString error);
    void newProgressRange(int range);
    void newProgressValue(int value);

public slots:
    void OnStartRecording(int deviceId);
    void OnStopRecording();
    void OnSaveRecordingData(QString path);
    // Clears the events stored in that battery (none is addressed outside
    // the slave table) and empties the table.
    void OnClearRecordingData(int deviceId);
    void OnNewHistoryEvent(uchar slave, QByteArray data);

private:
    void removeAllRows();

    CanService *mService;
    int mDeviceId = -1; // none until a transfer starts
    QVector<QStringList> mRows;
    int mTotal = 0;
    int mReceived = 0;
    HistoryArchive *mArchive = nullptr;
    qint64 mReadout = -1;
    bool mShowingArchived = false;
};
