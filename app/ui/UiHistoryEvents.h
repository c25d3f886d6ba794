#pragma once

#include <QWidget>
#include <memory>

class HistoryEventModel;
class QProgressBar;
class QTableView;

// Reads the history events stored in a battery, with a progress bar, and
// saves them as CSV.
class UiHistoryEvents : public QWidget
{
    Q_OBJECT
public:
    explicit UiHistoryEvents(QWidget *parent = nullptr);
    ~UiHistoryEvents() override;

    uint deviceId() const { return mDevId; }
    HistoryEventModel *model() const { return mModel.get(); }
    QTableView *table() const { return mTable; }
    QProgressBar *progress() const { return mProgress; }

public slots:
    void Slot_ShowMonitorData(uint devId);
    void OnSetMaximum(int max);

private slots:
    void OnClickRead();
    void OnClickSave();
    // Asks, naming the battery shown, before its stored events are deleted.
    void OnClickDeleteAll();
    void OnSavingDataError(QString error);

private:
    uint mDevId = 0;
    std::unique_ptr<HistoryEventModel> mModel;
    QTableView *mTable;
    QProgressBar *mProgress;
};
