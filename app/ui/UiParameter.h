#pragma once

#include <QWidget>

// The threshold parameters of the battery chosen in the top bar; reached
// only through the login page.
class UiParameter : public QWidget
{
    Q_OBJECT
public:
    explicit UiParameter(QWidget *parent = nullptr);

    uint deviceId() const { return mDevId; }

public slots:
    void Slot_ShowMonitorData(uint devId);

private:
    uint mDevId = 0;
};
