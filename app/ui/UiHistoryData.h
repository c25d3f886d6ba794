#pragma once

#include <QWidget>
#include <memory>

class HistoryDataModel;
class QTableView;

// The warranty statistics of the battery chosen in the top bar.
class UiHistoryData : public QWidget
{
    Q_OBJECT
public:
    explicit UiHistoryData(QWidget *parent = nullptr);
    ~UiHistoryData() override;

    uint deviceId() const { return mDevId; }
    HistoryDataModel *model() const { return mModel.get(); }
    QTableView *table() const { return mTable; }

public slots:
    void Slot_ShowMonitorData(uint devId);

private:
    uint mDevId = 0;
    std::unique_ptr<HistoryDataModel> mModel;
    QTableView *mTable;
};
