#pragma once

#include <QWidget>
#include <memory>

class QCheckBox;
class QPushButton;
class QTableView;
class RealTimeRecordingTableModel;
class UiWindowedTable;

// Records the live values of a battery (or of every online battery) every
// 2 s and saves them as CSV; the table and SAVE take all rows or those of
// the battery chosen in the top bar.
class UiRealTimeRecording : public QWidget
{
    Q_OBJECT
public:
    explicit UiRealTimeRecording(QWidget *parent = nullptr);
    ~UiRealTimeRecording() override;

    uint deviceId() const { return mDevId; }
    RealTimeRecordingTableModel *model() const { return mModel.get(); }
    QTableView *table() const;
    UiWindowedTable *view() const { return mView; }
    QCheckBox *allBatteries() const { return mAllBatteries; }
    QCheckBox *shownOnly() const { return mShownOnly; }

public slots:
    void Slot_ShowMonitorData(uint devId);

private slots:
    void OnClickRecording();
    void OnClickSave();
    void OnSavingDataError(QString error);
    void OnShownOnlyToggled(bool shownOnly);

private:
    uint mDevId = 0;
    std::unique_ptr<RealTimeRecordingTableModel> mModel;
    UiWindowedTable *mView;
    QCheckBox *mAllBatteries;
    QCheckBox *mShownOnly;
};
