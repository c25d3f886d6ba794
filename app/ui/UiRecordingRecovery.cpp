/*
 * Lists the recordings RecordingStore::leftOver finds in a folder, one line per summary, and lets
 * the user view, save or delete the selected one. mRecordings and the list rows stay in the same
 * order, so a list row is an index into mRecordings; OnDelete removes from both at once. The
 * selected recording is opened on demand into mModel by selectedRecording and shared by VIEW and
 * SAVE. A selection change or a delete drops it. offer is the entry point and creates the dialog
 * only when something is left over.
 */
#include "ui/UiRecordingRecovery.h"

#include "history/RealTimeRecordingTableModel.h"
#include "ui/HistorySaving.h"
#include "ui/UiWindowedTable.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// VIEW and SAVE are members because OnSelectionChanged enables them per row. DELETE and CLOSE stay
// enabled.
UiRecordingRecovery::UiRecordingRecovery(const QVector<RecordingStore::Summary> &recordings, QWidget *parent)
    : QDialog(parent), mRecordings(recordings), mList(new QListWidget(this)),
      mView(HistorySaving::button(tr("VIEW"), HistorySaving::OperButton, this)),
      mSave(HistorySaving::button(tr("SAVE"), HistorySaving::OperButton, this))
{
    setWindowTitle(tr("Recordings not saved"));
    for (const RecordingStore::Summary &recording : mRecordings)
        mList->addItem(describe(recording));
    auto *remove = HistorySaving::button(tr("DELETE"), HistorySaving::ClearButton, this);
    auto *close = HistorySaving::button(tr("CLOSE"), HistorySaving::OperButton, this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mView);
    buttons->addWidget(mSave);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("The program ended while these recordings were running. View them, save "
                                    "them as CSV or delete them; they are offered again at the next start "
                                    "until deleted."),
                                 this));
    layout->addWidget(mList);
    layout->addLayout(buttons);
    resize(720, 320);

    connect(mView, &QPushButton::clicked, this, &UiRecordingRecovery::OnView);
    connect(mSave, &QPushButton::clicked, this, &UiRecordingRecovery::OnSave);
    connect(remove, &QPushButton::clicked, this, &UiRecordingRecovery::OnDelete);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Connected before row 0 is selected, so selecting it goes through OnSelectionChanged and sets
    // the buttons for the first recording.
    connect(mList, &QListWidget::currentRowChanged, this, &UiRecordingRecovery::OnSelectionChanged);
    mList->setCurrentRow(0);
}

UiRecordingRecovery::~UiRecordingRecovery() = default;

// Returns nullptr when nothing is left over. Otherwise the dialog is shown with open(), which
// returns at once. WA_DeleteOnClose deletes it when closed, so the returned pointer must not be
// used after that.
UiRecordingRecovery *UiRecordingRecovery::offer(const QString &folder, QWidget *parent)
{
    const QVector<RecordingStore::Summary> recordings = RecordingStore::leftOver(folder);
    if (recordings.isEmpty())
        return nullptr;
    auto *dialog = new UiRecordingRecovery(recordings, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QString UiRecordingRecovery::describe(const RecordingStore::Summary &recording)
{
    // A recording that cannot be read is described by its status text alone. A readable one with
    // 120 rows from devices {1, 3} reads "Started <created>: 120 rows, batteries 1, 3".
    if (recording.status != RecordingStore::Status::Ok)
        return RecordingStore::statusText(recording.status, recording.path);
    QStringList devices;
    for (const int device : recording.devices)
        devices << QString::number(device);
    return tr("Started %1: %2 rows, batteries %3")
        .arg(recording.created)
        .arg(recording.rows)
        .arg(devices.join(", "));
}

int UiRecordingRecovery::selectedIndex() const
{
    const int index = mList->currentRow();
    // -1 when no row is current (currentRow gives -1) or the row has no matching summary.
    return index >= 0 && index < mRecordings.size() ? index : -1;
}

void UiRecordingRecovery::OnSelectionChanged()
{
    // The opened model belongs to the previous row, so it is dropped. VIEW and SAVE are enabled
    // only for a row whose scan status was Ok.
    mModel.reset();
    const int index = selectedIndex();
    const bool sound = index >= 0 && mRecordings.at(index).status == RecordingStore::Status::Ok;
    mView->setEnabled(sound);
    mSave->setEnabled(sound);
}

RealTimeRecordingTableModel *UiRecordingRecovery::selectedRecording()
{
    const int index = selectedIndex();
    if (index < 0)
        return nullptr;
    // The model is opened once per selection and then reused. On failure mModel stays empty, so
    // the next click tries to open the file again and shows the error again.
    if (!mModel) {
        auto model = std::make_unique<RealTimeRecordingTableModel>();
        const RecordingStore::Status status = model->openRecording(mRecordings.at(index).path);
        if (status != RecordingStore::Status::Ok) {
            HistorySaving::showError(this, tr("Error"),
                                     RecordingStore::statusText(status, mRecordings.at(index).path));
            return nullptr;
        }
        // The error connection is made only once the open succeeded. Save errors from a recovered
        // recording go to a message box here.
        connect(model.get(), &RealTimeRecordingTableModel::savingDataError, this,
                [this](const QString &error) { HistorySaving::showError(this, tr("Error"), error); });
        mModel = std::move(model);
    }
    return mModel.get();
}

void UiRecordingRecovery::OnView()
{
    RealTimeRecordingTableModel *model = selectedRecording();
    if (!model)
        return;
    // A stack dialog run with exec blocks until closed. The table only borrows the model, which
    // stays in mModel for later SAVE clicks after the view is gone.
    QDialog view(this);
    // currentItem is non-null here because selectedRecording returned a model, which needs a valid
    // selected row.
    view.setWindowTitle(mList->currentItem()->text());
    auto *table = new UiWindowedTable(&view);
    table->table()->setObjectName(QStringLiteral("HistoryDataTable"));
    table->setModel(model);
    auto *layout = new QVBoxLayout(&view);
    layout->addWidget(table);
    view.resize(1000, 600);
    view.exec();
}

void UiRecordingRecovery::OnSave()
{
    RealTimeRecordingTableModel *model = selectedRecording();
    if (!model)
        return;
    const QString path =
        HistorySaving::askPath(this, tr("Save Real Time Data"), QStringLiteral("/realTimeData."));
    if (!path.isEmpty())
        model->OnSaveRecordingData(path);
}

void UiRecordingRecovery::OnDelete()
{
    const int index = selectedIndex();
    if (index < 0)
        return;
    const QString path = mRecordings.at(index).path;
    if (QMessageBox::question(this, tr("Info"), tr("Delete the recording %1?").arg(path)) != QMessageBox::Yes)
        return;
    // The opened model is released before the store is opened for deletion, so this dialog does
    // not hold the recording itself.
    mModel.reset();
    RecordingStore store;
    const RecordingStore::Status status = store.open(path);
    // A recording another process still uses is reported and left in place.
    if (status == RecordingStore::Status::InUse) {
        HistorySaving::showError(this, tr("Error"), RecordingStore::statusText(status, path));
        return;
    }
    // A store that opens is removed through RecordingStore. One that cannot be opened is deleted
    // file by file, together with its -wal and -shm side files.
    if (status == RecordingStore::Status::Ok) {
        store.remove();
    } else {
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
    }
    // The vector and the list lose the same index together to keep rows and summaries aligned.
    // takeItem does not free the item, hence the delete. Once nothing is left, the dialog closes
    // itself.
    mRecordings.remove(index);
    delete mList->takeItem(index);
    if (mRecordings.isEmpty())
        accept();
}
