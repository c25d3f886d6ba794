#pragma once

#include "store/CellCodec.h"
#include "store/RecordingStore.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QTimer>
#include <QVector>

class AbstractSignalValue;

// Records the live values of one battery, or of every online battery: every
// 2 s a snapshot of 63 signals with the date, the time and the device ID
// becomes a table row per battery. Each row goes to a recording file on disk
// as it is taken (RecordingStore) and the rows shown or saved are read back
// from there a page at a time, so memory stays flat however long it records
// and a crash loses at most the last snapshot.
class RealTimeRecordingTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int IntervalMs = 2000;
    static constexpr int ColumnCount = 66;
    static constexpr int FirstSignalColumn = 3;
    static constexpr int PageRows = 256;

    // Reads the program's signal catalogue unless given another.
    explicit RealTimeRecordingTableModel(const AbstractSignalValue *values = nullptr,
                                         QObject *parent = nullptr);
    // A recording still running stays on disk, to be offered at the next
    // start; a stopped one ends with the model, as it always has.
    ~RealTimeRecordingTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static const QStringList &header();
    // The catalogue's signal of a column, or -1 for columns 0 to 2.
    static int signalOfColumn(int column);
    bool isRecording() const { return mTimer.isActive(); }
    int deviceId() const { return mDeviceId; }
    // The CSV fields of one row; empty when the recording file cannot give it.
    QStringList csvFields(int row) const;

    // Where recording files go (default: RecordingFolder::path()).
    void setFolder(const QString &folder) { mFolder = folder; }
    // Records every online battery instead of the one started with.
    void setAllBatteries(bool all) { mAllBatteries = all; }
    bool allBatteries() const { return mAllBatteries; }
    // Shows and saves only the rows of one battery; -1 shows all rows.
    void setShownDevice(int device);
    int shownDevice() const { return mShownDevice; }
    // Shows an earlier recording file (one left by a crash); nothing is
    // recorded into it. On failure the model is left empty.
    RecordingStore::Status openRecording(const QString &path);
    const RecordingStore &store() const { return mStore; }
    // Deletes the recording file shown and empties the table.
    void deleteRecording();

signals:
    void savingDataError(QString error);
    // Recording could not start or had to stop; the text is for the user.
    void recordingError(QString error);

public slots:
    void OnStartRecording(int deviceId);
    void OnStopRecording();
    void OnSaveRecordingData(QString path);
    void OnClearRecordingData();

private slots:
    void OnTimerTimeout();

private:
    int decimals(int column) const;
    // A new recording file; false (after recordingError) when it cannot be made.
    bool createStore();
    const RecordingStore::Row *row(int index) const;
    QVector<int> devicesToRecord() const;
    RecordingStore::Row snapshot(int device, const QDateTime &now) const;
    void resetRows();

    const AbstractSignalValue *mValues;
    CellCodec mCodec;
    QTimer mTimer;
    int mDeviceId = 0;
    bool mAllBatteries = false;
    int mShownDevice = -1;
    QString mFolder;
    RecordingStore mStore;
    bool mReadOnly = false;
    int mRows = 0; // rows shown
    // The page of rows read last.
    mutable QVector<RecordingStore::Row> mPage;
    mutable qint64 mPageFirst = -1;
    // The CSV text of the day saved last.
    mutable qint64 mTextDay = -1;
    mutable QString mDayText;
};
