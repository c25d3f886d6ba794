#pragma once

#include <QWidget>

// Upgrades the firmware of the battery chosen in the top bar, over CAN or
// the serial port chosen there.
class UiFirmware : public QWidget
{
    Q_OBJECT
public:
    explicit UiFirmware(QWidget *parent = nullptr);

    uint deviceId() const { return mDevId; }
    QString comPort() const { return mComPort; }

public slots:
    void Slot_ShowMonitorData(uint devId);
    void OnNewComPort(QString portName);

private:
    uint mDevId = 0;
    QString mComPort;
};
