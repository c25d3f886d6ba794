/*
 * Reads the chosen batteries' profile items through a ProfileApplier and builds a
 * ParameterComparison from the readings, optionally against the loaded profile. It then shows the
 * comparison as a read-only table with differing cells coloured, which EXPORT CSV can write out.
 * The read runs inside the READ click: STOP, or closing the dialog, asks the applier to stop, and
 * the controls come back after it returns. Each READ replaces the previous comparison.
 */
#include "ui/UiProfileCompareDialog.h"

#include "history/CsvFile.h"
#include "ui/UiBatteryChooser.h"
#include "ui/UiParamSetting.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

UiProfileCompareDialog::UiProfileCompareDialog(CanService *service, SignalValues *values,
                                               const QList<ThresholdSettingItem> &items,
                                               const ParameterProfile *profile, QWidget *parent)
    : QDialog(parent), mApplier(service), mItems(ParameterProfile::profileItems(items)),
      mChooser(new UiBatteryChooser(values, true, this)),
      mAgainstProfile(new QCheckBox(tr("Against the loaded profile"), this)),
      mRead(new QPushButton(tr("READ"), this)), mStop(new QPushButton(tr("STOP"), this)),
      mExport(new QPushButton(tr("EXPORT CSV"), this)), mProgress(new QProgressBar(this)),
      mTable(new QTableWidget(this))
{
    setWindowTitle(tr("Compare Batteries"));
    // The profile is copied, so the dialog keeps its own copy for as long as it is open.
    if (profile != nullptr)
        mProfile = *profile;
    // Without a profile, the option is both unchecked and disabled.
    mAgainstProfile->setEnabled(profile != nullptr);
    mAgainstProfile->setChecked(profile != nullptr);
    mStop->setEnabled(false);
    mExport->setEnabled(false);
    connect(mRead, &QPushButton::clicked, this, &UiProfileCompareDialog::OnClickRead);
    connect(mStop, &QPushButton::clicked, this, &UiProfileCompareDialog::OnClickStop);
    connect(mExport, &QPushButton::clicked, this, &UiProfileCompareDialog::OnClickExport);
    connect(&mApplier, &ProfileApplier::progress, this, [this](int done, int total) {
        mProgress->setMaximum(qMax(total, 1));
        mProgress->setValue(done);
    });
    mProgress->setValue(0);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mAgainstProfile);
    buttons->addStretch();
    buttons->addWidget(mRead);
    buttons->addWidget(mStop);
    buttons->addWidget(mExport);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mChooser);
    layout->addLayout(buttons);
    layout->addWidget(mProgress);
    layout->addWidget(mTable, 1);
    resize(900, 600);
}

void UiProfileCompareDialog::OnClickRead()
{
    // Clicks during a read are ignored.
    if (mApplier.isRunning())
        return;
    const QList<uchar> batteries = mChooser->chosen();
    if (batteries.isEmpty()) {
        QMessageBox::information(this, tr("Info"), tr("Choose at least one battery."), QMessageBox::Ok);
        return;
    }
    mRead->setEnabled(false);
    mChooser->setEnabled(false);
    mStop->setEnabled(true);
    const QList<ProfileApplier::BatteryReading> readings = mApplier.read(mItems, batteries);
    // The profile is used only if the box is checked and the profile is not empty; otherwise the
    // comparison gets null.
    mComparison = std::make_unique<ParameterComparison>(
        mItems, readings, mAgainstProfile->isChecked() && !mProfile.isEmpty() ? &mProfile : nullptr);
    fillTable();
    mStop->setEnabled(false);
    mRead->setEnabled(true);
    mChooser->setEnabled(true);
    mExport->setEnabled(true);
}

void UiProfileCompareDialog::OnClickStop()
{
    mApplier.stop();
}

void UiProfileCompareDialog::fillTable()
{
    // clear() drops the old cells and headers before the table is resized for the new comparison.
    mTable->clear();
    mTable->setRowCount(mComparison->rowCount());
    // Column 0 holds the unit, so comparison column c lands in table column c + 1.
    mTable->setColumnCount(mComparison->columnCount() + 1);
    QStringList header{tr("Unit")};
    for (int column = 0; column < mComparison->columnCount(); ++column)
        header << mComparison->columnTitle(column);
    mTable->setHorizontalHeaderLabels(header);
    QStringList rows;
    for (int row = 0; row < mComparison->rowCount(); ++row) {
        rows << mComparison->rowTitle(row);
        mTable->setItem(row, 0, new QTableWidgetItem(mComparison->unit(row)));
        for (int column = 0; column < mComparison->columnCount(); ++column) {
            auto *cell = new QTableWidgetItem(mComparison->cell(row, column));
            // This is the same colour that marks differing fields on the parameter page.
            if (mComparison->differs(row, column))
                cell->setBackground(QColor(QLatin1String(UiParamSetting::DiffersColour)));
            mTable->setItem(row, column + 1, cell);
        }
    }
    mTable->setVerticalHeaderLabels(rows);
    // Cells are read-only; the table only shows values.
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QString UiProfileCompareDialog::exportCsv(const QString &path) const
{
    // EXPORT CSV stays disabled until a read, but a direct call before one gets this message.
    if (!mComparison)
        return tr("Nothing read yet.");
    // Only the Written result counts as success; any other result reports the path.
    return mComparison->writeCsv(path) == CsvFile::Written ? QString() : tr("Cannot write %1.").arg(path);
}

void UiProfileCompareDialog::OnClickExport()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export CSV"),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("compare.csv")),
        QStringLiteral("csv file(*.csv)"));
    if (path.isEmpty())
        return;
    const QString error = exportCsv(path);
    if (!error.isEmpty())
        QMessageBox::warning(this, tr("Error"), error, QMessageBox::Ok);
}

// Closing while reading stops the reading first; the dialog goes once the
// request under way has returned.
void UiProfileCompareDialog::reject()
{
    if (mApplier.isRunning()) {
        mApplier.stop();
        return;
    }
    QDialog::reject();
}
