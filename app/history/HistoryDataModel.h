#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTimer>
#include <QVector>

class AbstractSignalValue;

// The warranty statistics of one battery as a fixed 8 x 6 grid of label and
// value columns, copied from the signal catalogue once a second.
class HistoryDataModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int RowCount = 8;
    static constexpr int IntervalMs = 1000;

    // Reads the program's signal catalogue unless given another.
    explicit HistoryDataModel(const AbstractSignalValue *values = nullptr, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int deviceId() const { return mDeviceId; }

public slots:
    void Slot_ShowMonitorData(uint devId);

private slots:
    void OnTimerTimeout();

private:
    const AbstractSignalValue *mValues;
    QTimer mTimer;
    int mDeviceId = -1;
    QStringList mHeader;
    QVector<QStringList> mCells;
};
