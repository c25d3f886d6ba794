#include "ui/UiParameter.h"

UiParameter::UiParameter(QWidget *parent) : QWidget(parent) {}

void UiParameter::Slot_ShowMonitorData(uint devId)
{
    mDevId = devId;
}
