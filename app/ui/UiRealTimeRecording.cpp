/*
 * Builds the real-time recording page: a windowed table over a RealTimeRecordingTableModel held in
 * a unique_ptr, with RECORDING, STOP, SAVE and CLEAR buttons and two check boxes. STOP, CLEAR and
 * "All batteries" go straight to the model's slots. RECORDING, SAVE and "Only the battery shown"
 * pass through this widget so it can add the battery id last given to Slot_ShowMonitorData, or a
 * path the user chose. Both error signals of the model end in the same message box.
 */
#include "ui/UiRealTimeRecording.h"

#include "history/RealTimeRecordingTableModel.h"
#include "ui/HistorySaving.h"
#include "ui/UiHistoryHeader.h"
#include "ui/UiWindowedTable.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// mModel is declared before mView, so the model exists by the time the body hands it to the view.
UiRealTimeRecording::UiRealTimeRecording(QWidget *parent)
    : QWidget(parent), mModel(std::make_unique<RealTimeRecordingTableModel>()),
      mView(new UiWindowedTable(this)), mAllBatteries(new QCheckBox(tr("All batteries"), this)),
      mShownOnly(new QCheckBox(tr("Only the battery shown"), this))
{
    mView->table()->setObjectName(QStringLiteral("HistoryDataTable"));
    // Columns follow their contents, so new rows can widen a column.
    mView->table()->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    mView->setModel(mModel.get());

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
    layout->addWidget(mView);
    layout->addLayout(buttons);

    connect(recording, &QPushButton::clicked, this, &UiRealTimeRecording::OnClickRecording);
    connect(stop, &QPushButton::clicked, mModel.get(), &RealTimeRecordingTableModel::OnStopRecording);
    connect(save, &QPushButton::clicked, this, &UiRealTimeRecording::OnClickSave);
    connect(clear, &QPushButton::clicked, mModel.get(), &RealTimeRecordingTableModel::OnClearRecordingData);
    // Saving errors and recording errors share one handler and show the same kind of message box.
    connect(mModel.get(), &RealTimeRecordingTableModel::savingDataError, this,
            &UiRealTimeRecording::OnSavingDataError);
    connect(mModel.get(), &RealTimeRecordingTableModel::recordingError, this,
            &UiRealTimeRecording::OnSavingDataError);
    connect(mAllBatteries, &QCheckBox::toggled, mModel.get(), &RealTimeRecordingTableModel::setAllBatteries);
    connect(mShownOnly, &QCheckBox::toggled, this, &UiRealTimeRecording::OnShownOnlyToggled);
}

// Defaulted here rather than in the header because the unique_ptr needs
// RealTimeRecordingTableModel complete, and the header only forward-declares it.
UiRealTimeRecording::~UiRealTimeRecording() = default;

QTableView *UiRealTimeRecording::table() const
{
    return mView->table();
}

// The id is always stored for later RECORDING clicks or a later check of "shown only". The model
// is refiltered only while that box is checked.
void UiRealTimeRecording::Slot_ShowMonitorData(uint devId)
{
    mDevId = devId;
    if (mShownOnly->isChecked())
        mModel->setShownDevice(int(devId));
}

void UiRealTimeRecording::OnShownOnlyToggled(bool shownOnly)
{
    // Unchecking passes -1 instead of a device id.
    mModel->setShownDevice(shownOnly ? int(mDevId) : -1);
}

void UiRealTimeRecording::OnClickRecording()
{
    // Starts with the battery last reported. Before any Slot_ShowMonitorData call this is device
    // 0.
    mModel->OnStartRecording(int(mDevId));
}

void UiRealTimeRecording::OnClickSave()
{
    const QString path =
        HistorySaving::askPath(this, tr("Save Real Time Data"), QStringLiteral("/realTimeData."));
    // An empty path means the user cancelled the dialog, and nothing is saved.
    if (!path.isEmpty())
        mModel->OnSaveRecordingData(path);
}

void UiRealTimeRecording::OnSavingDataError(QString error)
{
    HistorySaving::showError(this, tr("Error"), error);
}
