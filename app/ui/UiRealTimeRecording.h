#pragma once

#include <QWidget>
#include <memory>

class QPushButton;
class QTableView;
class RealTimeRecordingTableModel;

// Records the live values of a battery every 2 s and saves them as CSV.
class UiRealTimeRecording : public QWidget
{
    Q_OBJECT
public:
    explicit UiRealTimeRecording(QWidget *parent = nullptr);
    ~UiRealTimeRecording() override;

    uint deviceId() const { return mDevId; }
    RealTimeRecordingTableModel *model() const { return mModel.get(); }
    QTableView *table() const { return mTable; }

public slots:
    void Slot_ShowMonitorData(uint devId);

private slots:
    void OnClickRecording();
    void OnClickSave();
    void OnSavingDataError(QString error);

private:
    uint mDevId = 0;
    std::unique_ptr<RealTimeRecordingTableModel> mModel;
    QTableView *mTable;
};
