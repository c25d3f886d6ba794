#pragma once

#include "profiles/ProfileApplier.h"

#include <QDialog>

class CanService;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class SignalValues;
class UiBatteryChooser;

// Applies a profile to the batteries the user checks (none at first): for
// each, the differing items are written and read back, a line reports the
// outcome; STOP ends it between two requests; SAVE SUMMARY keeps the lines.
class UiProfileApplyDialog : public QDialog
{
    Q_OBJECT
public:
    UiProfileApplyDialog(CanService *service, SignalValues *values, const ParameterProfile &profile,
                         const QString &profilePath, QWidget *parent = nullptr);

    UiBatteryChooser *chooser() const { return mChooser; }
    QPlainTextEdit *log() const { return mLog; }
    ProfileApplier *applier() { return &mApplier; }
    const QList<ProfileApplier::BatteryReport> &reports() const { return mReports; }
    // Empty on success, else the message shown.
    QString chooseProfile(const QString &path);
    QString apply();
    QString saveSummary(const QString &path) const;

public slots:
    void OnClickChoose();
    void OnClickApply();
    void OnClickStop();
    void OnClickSaveSummary();
    void reject() override;

private:
    void showProfile();

    CanService *mService;
    ProfileApplier mApplier;
    ParameterProfile mProfile;
    QString mProfilePath;
    QList<ProfileApplier::BatteryReport> mReports;
    QLabel *mProfileLabel;
    UiBatteryChooser *mChooser;
    QPushButton *mChoose;
    QPushButton *mApply;
    QPushButton *mStop;
    QPushButton *mSave;
    QProgressBar *mProgress;
    QPlainTextEdit *mLog;
};
