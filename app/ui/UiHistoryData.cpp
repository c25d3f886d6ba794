#include "ui/UiHistoryData.h"

UiHistoryData::UiHistoryData(QWidget *parent) : QWidget(parent) {}

void UiHistoryData::Slot_ShowMonitorData(uint devId)
{
    mDevId = devId;
}
