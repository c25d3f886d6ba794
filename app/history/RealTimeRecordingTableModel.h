#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QTimer>
#include <QVector>

class AbstractSignalValue;

// Records the live values of one battery: every 2 s a snapshot of 63
// signals with the date, the time and the device ID becomes a table row.
// Rows accumulate without limit until cleared, so they are kept compactly:
// 32-bit cells in blocks of fixed size (no spare capacity beyond the last
// block), each value already scaled to the decimals it is shown with; what
// does not fit that way is kept exactly aside.
class RealTimeRecordingTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int IntervalMs = 2000;
    static constexpr int ColumnCount = 66;
    static constexpr int FirstSignalColumn = 3;
    static constexpr int BlockRows = 1024;

    // Reads the program's signal catalogue unless given another.
    explicit RealTimeRecordingTableModel(const AbstractSignalValue *values = nullptr,
                                         QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static const QStringList &header();
    // The catalogue's signal of a column, or -1 for columns 0 to 2.
    static int signalOfColumn(int column);
    bool isRecording() const { return mTimer.isActive(); }
    int deviceId() const { return mDeviceId; }
    // The CSV fields of one row.
    QStringList csvFields(int row) const;

signals:
    void savingDataError(QString error);

public slots:
    void OnStartRecording(int deviceId);
    void OnStopRecording();
    void OnSaveRecordingData(QString path);
    void OnClearRecordingData();

private slots:
    void OnTimerTimeout();

private:
    int decimals(int column) const;
    qint32 cell(int row, int column) const
    {
        return mBlocks.at(row / BlockRows).at((row % BlockRows) * ColumnCount + column);
    }
    QString valueText(int row, int column) const;
    void appendValue(QVector<qint32> &block, const QVariant &value, int column);

    const AbstractSignalValue *mValues;
    QTimer mTimer;
    int mDeviceId = 0;
    // Each row's cells: Julian day, milliseconds of the day, device ID, then
    // the mapped signals scaled by 10^decimals.
    QVector<QVector<qint32>> mBlocks;
    int mRows = 0;
    // Values whose text the scaled cell cannot give back, by cell position.
    QHash<qint64, double> mExact;
};
