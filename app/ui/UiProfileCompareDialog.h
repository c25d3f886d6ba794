#pragma once

#include "profiles/ParameterComparison.h"
#include "profiles/ProfileApplier.h"

#include <QDialog>
#include <memory>

class CanService;
class QCheckBox;
class QProgressBar;
class QPushButton;
class QTableWidget;
class SignalValues;
class UiBatteryChooser;

// The thresholds of the chosen batteries side by side, against each other
// or against the loaded profile: READ fills the table (STOP ends it between
// two requests), differing cells are marked, EXPORT CSV saves it.
class UiProfileCompareDialog : public QDialog
{
    Q_OBJECT
public:
    UiProfileCompareDialog(CanService *service, SignalValues *values,
                           const QList<ThresholdSettingItem> &items, const ParameterProfile *profile,
                           QWidget *parent = nullptr);

    UiBatteryChooser *chooser() const { return mChooser; }
    QCheckBox *againstProfile() const { return mAgainstProfile; }
    QTableWidget *table() const { return mTable; }
    QProgressBar *progressBar() const { return mProgress; }
    const ParameterComparison *comparison() const { return mComparison.get(); }
    ProfileApplier *applier() { return &mApplier; }
    // Empty on success, else the message shown.
    QString exportCsv(const QString &path) const;

public slots:
    void OnClickRead();
    void OnClickStop();
    void OnClickExport();
    void reject() override;

private:
    void fillTable();

    ProfileApplier mApplier;
    QList<ThresholdSettingItem> mItems;
    ParameterProfile mProfile;
    std::unique_ptr<ParameterComparison> mComparison;
    UiBatteryChooser *mChooser;
    QCheckBox *mAgainstProfile;
    QPushButton *mRead;
    QPushButton *mStop;
    QPushButton *mExport;
    QProgressBar *mProgress;
    QTableWidget *mTable;
};
