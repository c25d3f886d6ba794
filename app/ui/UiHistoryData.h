#pragma once

#include <QWidget>

// Statistics and recorded live values of the battery chosen in the top bar.
class UiHistoryData : public QWidget
{
    Q_OBJECT
public:
    explicit UiHistoryData(QWidget *parent = nullptr);

    uint deviceId() const { return mDevId; }

public slots:
    void Slot_ShowMonitorData(uint devId);

private:
    uint mDevId = 0;
};
