#include "ui/UiRealTimeRecording.h"

#include "history/RealTimeRecordingTableModel.h"
#include "ui/HistorySaving.h"
#include "ui/UiHistoryHeader.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

UiRealTimeRecording::UiRealTimeRecording(QWidget *parent)
    : QWidget(parent), mModel(std::make_unique<RealTimeRecordingTableModel>()), mTable(new QTableView(this)),
      mAllBatteries(new QCheckBox(tr("All batteries"), this)),
      mShownOnly(new QCheckBox(tr("Only the battery shown"), this))
{
    mTable->setObjectName(QStringLiteral("HistoryDataTable"));
    mTable->setModel(mModel.get());
    mTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto *recording = HistorySaving::button(tr("RECORDING"), HistorySaving::OperButton, this);
    auto *stop = HistorySaving::button(tr("STOP"), HistorySaving::OperButton, this);
    auto *save = HistorySaving::button(tr("SAVE"), HistorySaving::OperButton, this);
    auto *clear = HistorySaving::button(tr("CLEAR"), HistorySaving::ClearButton, this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(recording);
    buttons->addWidget(stop);
    buttons->addWidget(mAllBatteries);
    buttons->addWidget(mShownOnly);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(clear);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new UiHistoryHeader(QStringLiteral(":/resource/Icon/RealTime.png"), QSize(70, 74),
                                          tr("Real-Time Recording"), this));
    layout->addWidget(mTable);
    layout->addLayout(buttons);

    connect(recording, &QPushButton::clicked, this, &UiRealTimeRecording::OnClickRecording);
    connect(stop, &QPushButton::clicked, mModel.get(), &RealTimeRecordingTableModel::OnStopRecording);
    connect(save, &QPushButton::clicked, this, &UiRealTimeRecording::OnClickSave);
    connect(clear, &QPushButton::clicked, mModel.get(), &RealTimeRecordingTableModel::OnClearRecordingData);
    connect(mModel.get(), &RealTimeRecordingTableModel::savingDataError, this,
            &UiRealTimeRecording::OnSavingDataError);
    connect(mModel.get(), &RealTimeRecordingTableModel::recordingError, this,
            &UiRealTimeRecording::OnSavingDataError);
    connect(mAllBatteries, &QCheckBox::toggled, mModel.get(), &RealTimeRecordingTableModel::setAllBatteries);
    connect(mShownOnly, &QCheckBox::toggled, this, &UiRealTimeRecording::OnShownOnlyToggled);
}

UiRealTimeRecording::~UiRealTimeRecording() = default;

void UiRealTimeRecording::Slot_ShowMonitorData(uint devId)
{
    mDevId = devId;
    if (mShownOnly->isChecked())
        mModel->setShownDevice(int(devId));
}

void UiRealTimeRecording::OnShownOnlyToggled(bool shownOnly)
{
    mModel->setShownDevice(shownOnly ? int(mDevId) : -1);
}

void UiRealTimeRecording::OnClickRecording()
{
    mModel->OnStartRecording(int(mDevId));
}

void UiRealTimeRecording::OnClickSave()
{
    const QString path =
        HistorySaving::askPath(this, tr("Save Real Time Data"), QStringLiteral("/realTimeData."));
    if (!path.isEmpty())
        mModel->OnSaveRecordingData(path);
}

void UiRealTimeRecording::OnSavingDataError(QString error)
{
    HistorySaving::showError(this, tr("Error"), error);
}
