/*
 * Lets the user pick a profile and some batteries, runs a ProfileApplier over them, and shows its
 * progress, with one log line per battery. apply() gets its reports only when the applier returns.
 * While it runs, the applier's progress and batteryFinished signals update the bar and the log,
 * and STOP stays clickable. Controls are switched off for the run and back on afterwards. reject()
 * turns a close during a run into a stop. SAVE SUMMARY writes the profile path and the applier's
 * summary to a text file.
 */
#include "ui/UiProfileApplyDialog.h"

#include "can/CanService.h"
#include "ui/UiBatteryChooser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

UiProfileApplyDialog::UiProfileApplyDialog(CanService *service, SignalValues *values,
                                           const ParameterProfile &profile, const QString &profilePath,
                                           QWidget *parent)
    : QDialog(parent), mService(service), mApplier(service), mProfile(profile), mProfilePath(profilePath),
      mProfileLabel(new QLabel(this)), mChooser(new UiBatteryChooser(values, false, this)),
      mChoose(new QPushButton(tr("CHOOSE PROFILE"), this)), mApply(new QPushButton(tr("APPLY"), this)),
      mStop(new QPushButton(tr("STOP"), this)), mSave(new QPushButton(tr("SAVE SUMMARY"), this)),
      mProgress(new QProgressBar(this)), mLog(new QPlainTextEdit(this))
{
    setWindowTitle(tr("Apply Profile"));
    mLog->setReadOnly(true);
    mStop->setEnabled(false);
    mSave->setEnabled(false);
    mProgress->setValue(0);
    connect(mChoose, &QPushButton::clicked, this, &UiProfileApplyDialog::OnClickChoose);
    connect(mApply, &QPushButton::clicked, this, &UiProfileApplyDialog::OnClickApply);
    connect(mStop, &QPushButton::clicked, this, &UiProfileApplyDialog::OnClickStop);
    connect(mSave, &QPushButton::clicked, this, &UiProfileApplyDialog::OnClickSaveSummary);
    connect(&mApplier, &ProfileApplier::progress, this, [this](int done, int total) {
        // A maximum of at least 1 keeps a zero total from putting the bar into its busy state,
        // which happens when minimum and maximum are both 0.
        mProgress->setMaximum(qMax(total, 1));
        mProgress->setValue(done);
    });
    connect(&mApplier, &ProfileApplier::batteryFinished, this,
            [this](const ProfileApplier::BatteryReport &report) {
                mLog->appendPlainText(ProfileApplier::reportLine(report));
            });

    auto *profileRow = new QHBoxLayout;
    profileRow->addWidget(mProfileLabel, 1);
    profileRow->addWidget(mChoose);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mApply);
    buttons->addWidget(mStop);
    buttons->addWidget(mSave);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(profileRow);
    layout->addWidget(mChooser);
    layout->addLayout(buttons);
    layout->addWidget(mProgress);
    layout->addWidget(mLog, 1);
    // Runs after mProfile and mProfilePath are set from the arguments, so the label starts with
    // the caller's profile.
    showProfile();
    resize(700, 500);
}

void UiProfileApplyDialog::showProfile()
{
    mProfileLabel->setText(mProfile.isEmpty() ? tr("Profile: none chosen")
                                              : tr("Profile: %1").arg(mProfilePath));
}

QString UiProfileApplyDialog::chooseProfile(const QString &path)
{
    ParameterProfile profile;
    QString error;
    // The profile is checked against the CAN service's catalogue. On failure, the current profile
    // stays chosen.
    if (!ParameterProfile::load(path, mService->thresholdSetting().items(), profile, error))
        return error;
    mProfile = profile;
    mProfilePath = path;
    showProfile();
    return QString();
}

QString UiProfileApplyDialog::apply()
{
    // A second click during a run is ignored; the empty result shows no message.
    if (mApplier.isRunning())
        return QString();
    if (mProfile.isEmpty())
        return tr("Choose a profile first.");
    const QList<uchar> batteries = mChooser->chosen();
    if (batteries.isEmpty())
        return tr("Choose at least one battery.");
    // Before the run, only STOP is left enabled. The other controls come back after apply returns.
    mLog->clear();
    mApply->setEnabled(false);
    mChoose->setEnabled(false);
    mChooser->setEnabled(false);
    mStop->setEnabled(true);
    mReports = mApplier.apply(mProfile, batteries);
    // Takes the second-to-last newline-separated section of the summary. If the summary ends with
    // a newline, this is its last text line.
    mLog->appendPlainText(ProfileApplier::summary(mReports).section(QLatin1Char('\n'), -2, -2));
    mStop->setEnabled(false);
    mApply->setEnabled(true);
    mChoose->setEnabled(true);
    mChooser->setEnabled(true);
    // SAVE SUMMARY becomes available only once a run has filled mReports.
    mSave->setEnabled(true);
    return QString();
}

QString UiProfileApplyDialog::saveSummary(const QString &path) const
{
    QSaveFile file(path);
    const QByteArray text =
        (tr("Profile: %1").arg(mProfilePath) + QLatin1Char('\n') + ProfileApplier::summary(mReports))
            .toUtf8();
    // QSaveFile replaces the target only on commit. A failed open, short write or commit leaves
    // any existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return tr("Cannot write %1.").arg(path);
    return QString();
}

void UiProfileApplyDialog::OnClickChoose()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Load Profile"), QCoreApplication::applicationDirPath(), QStringLiteral("profile(*.json)"));
    if (path.isEmpty())
        return;
    const QString error = chooseProfile(path);
    if (!error.isEmpty())
        QMessageBox::warning(this, tr("Error"), error, QMessageBox::Ok);
}

void UiProfileApplyDialog::OnClickApply()
{
    const QString error = apply();
    if (!error.isEmpty())
        QMessageBox::information(this, tr("Info"), error, QMessageBox::Ok);
}

void UiProfileApplyDialog::OnClickStop()
{
    mApplier.stop();
}

void UiProfileApplyDialog::OnClickSaveSummary()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save Summary"), QCoreApplication::applicationDirPath(), QStringLiteral("text(*.txt)"));
    if (path.isEmpty())
        return;
    const QString error = saveSummary(path);
    if (!error.isEmpty())
        QMessageBox::warning(this, tr("Error"), error, QMessageBox::Ok);
}

// Closing while applying stops it first: the dialog goes once the request
// under way has returned.
void UiProfileApplyDialog::reject()
{
    if (mApplier.isRunning()) {
        mApplier.stop();
        return;
    }
    QDialog::reject();
}
