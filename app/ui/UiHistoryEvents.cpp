/*
 * Owns a HistoryEventModel shown in a table and connects the page's buttons to it. READ ALL gives
 * the model the archive and starts reading the current battery, and STOP goes straight to the
 * model. SAVE asks for a path and DELETE ALL asks for confirmation first. The model reports the
 * progress range, the progress value and save errors back through signals. The archive file is
 * opened lazily by archive(). EARLIER READ-OUTS lists the archive's read-outs and shows the chosen
 * one through showReadout. The battery id comes only from Slot_ShowMonitorData and starts at 0.
 */
#include "ui/UiHistoryEvents.h"

#include "history/HistoryEventModel.h"
#include "logging/Log.h"
#include "store/RecordingFolder.h"
#include "ui/HistorySaving.h"
#include "ui/UiHistoryHeader.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// The default archive path is RecordingFolder::path() joined with HistoryArchive::FileName.
// setArchivePath changes it only until the archive is first opened.
UiHistoryEvents::UiHistoryEvents(QWidget *parent)
    : QWidget(parent), mModel(std::make_unique<HistoryEventModel>()), mTable(new QTableView(this)),
      mProgress(new QProgressBar(this)),
      mArchivePath(RecordingFolder::path() + QLatin1Char('/') + QLatin1String(HistoryArchive::FileName))
{
    mTable->setObjectName(QStringLiteral("HistoryDataTable"));
    mTable->setModel(mModel.get());
    mTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    mProgress->setObjectName(QStringLiteral("HistoryEventProgress"));
    // The "%v/%m" format shows the value over the maximum, for example 12/40.
    mProgress->setFormat(QStringLiteral("%v/%m"));
    mProgress->setTextVisible(true);

    auto *read = HistorySaving::button(tr("READ ALL"), HistorySaving::OperButton, this);
    auto *stop = HistorySaving::button(tr("STOP"), HistorySaving::OperButton, this);
    auto *save = HistorySaving::button(tr("SAVE"), HistorySaving::OperButton, this);
    auto *deleteAll = HistorySaving::button(tr("DELETE ALL"), HistorySaving::ClearButton, this);
    auto *earlier = HistorySaving::button(tr("EARLIER READ-OUTS"), HistorySaving::OperButton, this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(read);
    buttons->addWidget(mProgress);
    buttons->addWidget(stop);
    buttons->addWidget(save);
    buttons->addWidget(earlier);
    buttons->addStretch();
    buttons->addWidget(deleteAll);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new UiHistoryHeader(QStringLiteral(":/resource/Icon/HisEvent.png"), QSize(57, 60),
                                          tr("History Events"), this));
    layout->addWidget(mTable);
    layout->addLayout(buttons);

    connect(read, &QPushButton::clicked, this, &UiHistoryEvents::OnClickRead);
    connect(stop, &QPushButton::clicked, mModel.get(), &HistoryEventModel::OnStopRecording);
    connect(save, &QPushButton::clicked, this, &UiHistoryEvents::OnClickSave);
    connect(earlier, &QPushButton::clicked, this, &UiHistoryEvents::OnClickEarlier);
    connect(deleteAll, &QPushButton::clicked, this, &UiHistoryEvents::OnClickDeleteAll);
    // The range passes through OnSetMaximum, so a count of zero can be reported to the user. The
    // value goes straight to the bar.
    connect(mModel.get(), &HistoryEventModel::newProgressRange, this, &UiHistoryEvents::OnSetMaximum);
    connect(mModel.get(), &HistoryEventModel::newProgressValue, mProgress, &QProgressBar::setValue);
    connect(mModel.get(), &HistoryEventModel::savingDataError, this, &UiHistoryEvents::OnSavingDataError);
}

UiHistoryEvents::~UiHistoryEvents() = default;

void UiHistoryEvents::Slot_ShowMonitorData(uint devId)
{
    mDevId = devId;
}

void UiHistoryEvents::OnSetMaximum(int max)
{
    // A nonzero count becomes the bar's range, for example 40 gives 0 to 40. A count of zero
    // leaves the range as it was and shows a message instead.
    if (max != 0) {
        mProgress->setRange(0, max);
        return;
    }
    QMessageBox::information(this, tr("Info"), tr("No history event in the BMS."), QMessageBox::Ok);
}

void UiHistoryEvents::OnClickRead()
{
    // This passes null when the archive file cannot be opened.
    mModel->setArchive(archive());
    mModel->OnStartRecording(int(mDevId));
}

HistoryArchive *UiHistoryEvents::archive()
{
    // The file is opened only while the archive is closed. A failed open is tried again on the
    // next call, and once the archive is open a later setArchivePath has no effect.
    if (!mArchive.isOpen())
        mArchive.open(mArchivePath);
    return mArchive.isOpen() ? &mArchive : nullptr;
}

bool UiHistoryEvents::showReadout(qint64 id)
{
    HistoryArchive *kept = archive();
    if (!kept)
        return false;
    // This is a linear search over the read-outs. It returns false when the archive cannot be
    // opened or when no read-out has the id.
    for (const HistoryArchive::Readout &readout : kept->readouts()) {
        if (readout.id == id) {
            mModel->showArchived(readout.device, kept->events(id));
            return true;
        }
    }
    return false;
}

void UiHistoryEvents::OnClickEarlier()
{
    HistoryArchive *kept = archive();
    if (!kept) {
        HistorySaving::showError(this, tr("Error"),
                                 tr("The history archive %1 cannot be opened.").arg(mArchivePath));
        return;
    }
    const QVector<HistoryArchive::Readout> readouts = kept->readouts();
    if (readouts.isEmpty()) {
        QMessageBox::information(this, tr("Info"), tr("No earlier read-out."), QMessageBox::Ok);
        return;
    }
    // The items are built in the same order as readouts, so an item's index leads back to its
    // read-out.
    QStringList items;
    for (const HistoryArchive::Readout &readout : readouts)
        items << tr("%1  battery %2  code %3  model %4  %5 events")
                     .arg(readout.readAt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                     .arg(readout.device)
                     .arg(readout.batteryCode, readout.modelCode)
                     .arg(readout.events);
    bool chosen = false;
    const QString item =
        QInputDialog::getItem(this, tr("Earlier read-outs"), tr("Read-out:"), items, 0, false, &chosen);
    // chosen is false when the dialog is cancelled. indexOf returns the first match, so if two
    // read-outs give the same text, the earlier one is shown.
    if (chosen)
        showReadout(readouts.at(items.indexOf(item)).id);
}

void UiHistoryEvents::OnClickSave()
{
    const QString path =
        HistorySaving::askPath(this, tr("Save History Event"), QStringLiteral("/historyEvent."));
    // askPath returns an empty string when the user cancels, and then nothing is saved.
    if (!path.isEmpty())
        mModel->OnSaveRecordingData(path);
}

void UiHistoryEvents::OnClickDeleteAll()
{
    const int battery = int(mDevId);
    // The battery number is padded to two digits, so battery 7 shows as "07".
    const QString text =
        tr("Delete all history events stored in battery %1?").arg(battery, 2, 10, QLatin1Char('0'));
    // No is the default button, so only an explicit Yes deletes anything.
    if (QMessageBox::question(this, tr("Info"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    LOG_INFO() << "UiHistoryEvents::OnClickDeleteAll: deleting the history events of battery" << battery;
    mModel->OnClearRecordingData(battery);
}

void UiHistoryEvents::OnSavingDataError(QString error)
{
    HistorySaving::showError(this, tr("Error"), error);
}
