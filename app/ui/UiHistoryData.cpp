/*
 * Shows a fixed description text above a table bound to a HistoryDataModel that the widget owns.
 * The model supplies all rows. The widget only lays out the table and passes the chosen battery to
 * the model through Slot_ShowMonitorData.
 */
#include "ui/UiHistoryData.h"

#include "history/HistoryDataModel.h"
#include "ui/UiHistoryHeader.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// These are the point size and weight of the description font, and the vertical gaps between the
// sections. The larger gap at the bottom keeps the table off the page's lower edge.
constexpr int DescriptionPoints = 11;
constexpr int DescriptionWeight = 65;
constexpr int Spacing = 20;
constexpr int BottomSpacing = 120;
// The label columns fit their texts; the value columns share the rest.
constexpr int LabelColumns[] = {0, 2, 4};
} // namespace

UiHistoryData::UiHistoryData(QWidget *parent)
    : QWidget(parent), mModel(std::make_unique<HistoryDataModel>()), mTable(new QTableView(this))
{
    auto *description = new QLabel(
        tr("The Warranty Tracker measures capacity degradation and calculates remaining battery lifetime by "
           "keeping track of voltage,temperature, charge and discharge times, and other critical data for "
           "every cycle of the Tessary18."),
        this);
    description->setWordWrap(true);
    description->setFont(QFont(QStringLiteral("Microsoft YaHei"), DescriptionPoints, DescriptionWeight));

    mTable->setObjectName(QStringLiteral("HistoryDataTable"));
    mTable->setModel(mModel.get());
    // Every column is first set to stretch, and then the label columns are set back to fit their
    // contents, so only the other columns share the remaining width.
    mTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int column : LabelColumns)
        mTable->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Rows stretch to fill the table's height, and the row number header is hidden.
    mTable->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    mTable->verticalHeader()->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addSpacing(Spacing);
    layout->addWidget(new UiHistoryHeader(QStringLiteral(":/resource/Icon/HisData.png"), QSize(44, 58),
                                          tr("History Data"), this));
    layout->addSpacing(Spacing);
    layout->addWidget(description);
    layout->addSpacing(Spacing);
    layout->addWidget(mTable);
    layout->addSpacing(BottomSpacing);
}

UiHistoryData::~UiHistoryData() = default;

void UiHistoryData::Slot_ShowMonitorData(uint devId)
{
    // The id is stored before it is forwarded, so deviceId() reports the battery that the model
    // was last given.
    mDevId = devId;
    mModel->Slot_ShowMonitorData(devId);
}
