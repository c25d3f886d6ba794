#include "ui/UiManufacturing.h"

UiManufacturing::UiManufacturing(QWidget *parent) : QWidget(parent) {}

void UiManufacturing::Slot_ShowMonitorData(uint devId)
{
    mDevId = devId;
}
