#pragma once

#include <QWidget>

// Production work on the battery chosen in the top bar.
class UiManufacturing : public QWidget
{
    Q_OBJECT
public:
    explicit UiManufacturing(QWidget *parent = nullptr);

    uint deviceId() const { return mDevId; }

public slots:
    void Slot_ShowMonitorData(uint devId);

private:
    uint mDevId = 0;
};
