#pragma once

#include "store/RecordingStore.h"

#include <QDialog>
#include <QVector>
#include <memory>

class QListWidget;
class QPushButton;
class RealTimeRecordingTableModel;

// Offers the recordings an earlier run left behind (a crash, a power cut, a
// window closed while recording): view one, save it as CSV or delete it.
class UiRecordingRecovery : public QDialog
{
    Q_OBJECT
public:
    UiRecordingRecovery(const QVector<RecordingStore::Summary> &recordings, QWidget *parent = nullptr);
    ~UiRecordingRecovery() override;

    // Opens the dialog (not modal) when the folder holds such recordings.
    static UiRecordingRecovery *offer(const QString &folder, QWidget *parent);

    QListWidget *list() const { return mList; }
    // The recording selected, opened; null (after a message) when it cannot be.
    RealTimeRecordingTableModel *selectedRecording();

private slots:
    void OnView();
    void OnSave();
    void OnDelete();
    void OnSelectionChanged();

private:
    static QString describe(const RecordingStore::Summary &recording);
    int selectedIndex() const;

    QVector<RecordingStore::Summary> mRecordings;
    QListWidget *mList;
    QPushButton *mView;
    QPushButton *mSave;
    std::unique_ptr<RealTimeRecordingTableModel> mModel;
};
