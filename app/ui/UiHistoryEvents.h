#pragma once

#include "store/HistoryArchive.h"

#include <QWidget>
#include <memory>

class HistoryEventModel;
class QProgressBar;
class QTableView;

// Reads the history events stored in a battery, with a progress bar, and
// saves them as CSV. Every read-out is kept in the history archive, and an
// earlier one can be shown (and saved) again without the battery.
class UiHistoryEvents : public QWidget
{
    Q_OBJECT
public:
    explicit UiHistoryEvents(QWidget *parent = nullptr);
    ~UiHistoryEvents() override;

    uint deviceId() const { return mDevId; }
    HistoryEventModel *model() const { return mModel.get(); }
    QTableView *table() const { return mTable; }
    QProgressBar *progress() const { return mProgress; }
    // The archive file (default: history.sqlite in RecordingFolder::path()).
    void setArchivePath(const QString &path) { mArchivePath = path; }
    // The archive, opened on first use; null when it cannot be opened.
    HistoryArchive *archive();
    // Shows an earlier read-out from the archive.
    bool showReadout(qint64 id);

public slots:
    void Slot_ShowMonitorData(uint devId);
    void OnSetMaximum(int max);

private slots:
    void OnClickRead();
    void OnClickSave();
    // Asks, naming the battery shown, before its stored events are deleted.
    void OnClickDeleteAll();
    void OnSavingDataError(QString error);
    void OnClickEarlier();

private:
    uint mDevId = 0;
    std::unique_ptr<HistoryEventModel> mModel;
    QTableView *mTable;
    QProgressBar *mProgress;
    QString mArchivePath;
    HistoryArchive mArchive;
};
