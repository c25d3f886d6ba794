/*
 * Fills a scrolling grid with one UiPackVoltageStatus per device and a legend at the start of each
 * row. Once a second it copies each device's voltage and status from the SignalValues singleton
 * into its tile. mPacks is indexed by device id, and the timer slot relies on that.
 */
#include "ui/UiParallelInfo.h"

#include "can/SignalValues.h"
#include "ui/UiPackVoltageStatus.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Signal indices read for every device in Slot_ShowMonitorData.
const int PackVoltage = 0;
const int Status = 5;
} // namespace

UiParallelInfo::UiParallelInfo(QWidget *parent)
    : QWidget(parent), mGrid(new QWidget), mTimer(new QTimer(this))
{
    // mGrid has no parent until the scroll area takes it below, and the legends and packs are
    // created as its children.
    auto *grid = new QGridLayout(mGrid);
    for (quint32 devId = 0; devId < SignalValues::DeviceCount; ++devId) {
        // Column 0 holds the legend, so device 12 goes to row 12/5 = 2, column 12%5 + 1 = 3.
        const int row = int(devId) / PacksPerRow;
        if (devId % PacksPerRow == 0)
            grid->addWidget(makeRowLegend(), row, 0);
        auto *pack = new UiPackVoltageStatus(int(devId), mGrid);
        grid->addWidget(pack, row, int(devId) % PacksPerRow + 1);
        mPacks << pack;
    }
    grid->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // 28 packs are far taller than a screen: the grid scrolls inside the
    // page, so the other pages keep their own height.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(mGrid);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(mTimer, &QTimer::timeout, this, &UiParallelInfo::Slot_ShowMonitorData);
    mTimer->start(TimerInterval);
}

QWidget *UiParallelInfo::makeRowLegend()
{
    auto *legend = new QWidget(mGrid);
    auto *voltage = new QLabel(tr("Voltage(V)"), legend);
    voltage->setObjectName(QStringLiteral("ParalleVolgateLabel"));
    auto *status = new QLabel(tr("Status"), legend);
    status->setObjectName(QStringLiteral("ParalleStatusLabel"));

    // Bottom-aligned like the voltage and status lines of the packs beside it.
    auto *layout = new QVBoxLayout(legend);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(UiPackVoltageStatus::Spacing);
    layout->addStretch();
    for (QLabel *label : {voltage, status}) {
        label->setFixedHeight(UiPackVoltageStatus::TextHeight);
        layout->addWidget(label);
    }
    legend->setFixedHeight(UiPackVoltageStatus::Height);
    return legend;
}

void UiParallelInfo::Slot_ShowMonitorData()
{
    const SignalValues *values = SignalValues::instance();
    for (quint32 devId = 0; devId < SignalValues::DeviceCount; ++devId) {
        // A status number with no word leaves the tile's last word shown, as
        // UiPackVoltageStatus::statusWord returns the current text for it.
        const int status = values->value(devId, Status).toInt();
        const float voltage = values->value(devId, PackVoltage).toFloat();
        mPacks[int(devId)]->setVoltageStatus(voltage, status);
    }
}
