#include "ui/UiFirmware.h"

UiFirmware::UiFirmware(QWidget *parent) : QWidget(parent) {}

void UiFirmware::Slot_ShowMonitorData(uint devId)
{
    mDevId = devId;
}

void UiFirmware::OnNewComPort(QString portName)
{
    mComPort = portName;
}
